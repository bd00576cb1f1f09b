// What a fuzz target does when an input breaks one of its invariants.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

/// Stops the process with a message on standard error. The fuzzer records
/// the input as a crash; a replay test fails.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace fuzz
