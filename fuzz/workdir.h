// A directory of the fuzzing process's own, in which each input's files are
// made, the program is run, and everything is removed again afterwards.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

/// Enters the process's work directory (made under TMPDIR on first use) for
/// one input, and on leaving removes every file made there and goes back to
/// the directory the process was in, so that the fuzzer's own relative paths
/// (corpus, artifacts) keep their meaning.
class WorkDirectory {
 public:
  WorkDirectory();
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  /// Writes `contents` byte for byte to the file `name` in the directory.
  void Write(const char* name, std::string_view contents) const;

  /// The bytes of the file `name`; false when it cannot be read.
  bool Read(const char* name, std::string& contents) const;

  /// Every file in the directory, in name order: its name, a NUL, its size
  /// and its bytes, for comparing what two runs left.
  std::string Snapshot() const;

  /// Removes every file in the directory.
  void Clear() const;

 private:
  int previous_;  // descriptor of the directory to go back to
};

/// Stops the process with a message on standard error: an input broke an
/// invariant. The fuzzer records the input as a crash; a replay test fails.
[[noreturn]] void Broken(const char* what);

}  // namespace fuzz
