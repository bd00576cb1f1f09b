// The run sequence of KORVEL, its phase and the closing of all files.
#pragma once

#include <cstdint>

namespace driver {

enum class Phase : std::int16_t { Startup, Scanning, Writing };

/// Startup until the scanning pass begins, then Scanning, then Writing.
extern Phase CurrentPhase;

/// Sets Writing, rewinds the main source, line count 0, options restored.
void PrepareWritingPass();

/// Closes the source and every open output file (.DAT .CMD .MSG .TTL .INS).
/// A file whose last data could not be written is reported as DiskFull
/// unless `reportFailures` is off (the run is being cancelled).
void CloseAllFiles(bool reportFailures = true);

/// The whole run; returns the exit status of a run that reaches its end.
int RunKorvel(int argc, char** argv);

}  // namespace driver
