// The phase of the run, which decides what an option text may change and
// which directive diagnostics are reported.
#pragma once

#include <cstdint>

namespace shared {

enum class Phase : std::int16_t { Startup, Scanning, Writing };

/// Startup until the scanning pass begins, then Scanning, then Writing.
extern Phase CurrentPhase;

/// Moves the run into `phase`: the scanning pass sets Scanning as it begins,
/// the step between the passes sets Writing.
void EnterPhase(Phase phase);

/// Back to Startup, as at process start.
void ResetPhase();

}  // namespace shared
