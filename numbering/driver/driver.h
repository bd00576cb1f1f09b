// The run sequence of KORVEL, the step between its passes and the closing
// of all files.
#pragma once

namespace driver {

/// The whole run; returns the exit status of a run that reaches its end.
int RunKorvel(int argc, char** argv);

}  // namespace driver
