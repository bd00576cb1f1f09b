// How a path is written on the command line of the system's usual shells,
// for the advice KORVEL gives when a "/" in one was read as an option.
#pragma once

namespace host {

#ifdef _WIN32
/// cmd.exe keeps quotes as part of the word; neither it nor PowerShell needs
/// them around backslashes.
inline constexpr const char* kBackslashPathExample =
    "as GAMES\\CAVE (no quotes needed in cmd.exe or PowerShell)";
#else
/// A POSIX shell takes a backslash as an escape unless the word is quoted.
inline constexpr const char* kBackslashPathExample = "quoted ('GAMES\\CAVE')";
#endif

}  // namespace host
