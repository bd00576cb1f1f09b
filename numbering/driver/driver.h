// The run sequence of KORVEL, the step between its passes and the closing
// of all files.
#pragma once

namespace driver {

/// Sets Writing, rewinds the main source, line count 0, options restored.
void PrepareWritingPass();

/// Closes the source and every open output file (.DAT .CMD .MSG .TTL .INS).
/// A file whose last data could not be written is reported as DiskFull
/// unless `reportFailures` is off (the run is being cancelled).
void CloseAllFiles(bool reportFailures = true);

/// The whole run; returns the exit status of a run that reaches its end.
int RunKorvel(int argc, char** argv);

}  // namespace driver
