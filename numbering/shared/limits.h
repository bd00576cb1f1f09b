// The fixed sizes of KORVEL's buffers and the exit statuses of a run.
#pragma once

#include <cstddef>

namespace shared {

// ---- Sizes: each counts the terminating NUL -----------------------------------

constexpr int kPathSize = 80;       // a path to open, the source-name word: 79 characters
constexpr int kDriveSize = 3;       // "C:"
constexpr int kDirectorySize = 66;  // 65 characters with the trailing separator
constexpr int kNameSize = 9;        // a file name: 8 characters
constexpr int kExtensionSize = 5;   // the dot and 3 characters
constexpr int kFileNameSize = 13;   // name and extension
constexpr int kLineSize = 1024;     // a source line: 1023 characters
constexpr std::size_t kLineLimit = kLineSize - 1;  // the characters a line holds
constexpr int kMaxIncludes = 8;                    // include files suspended at once
constexpr int kOptionTextSize = 8;                 // a Text option's value: 7 characters
constexpr int kOptionCopySize = 128;  // the parser's work copy and words: 127 characters

// ---- Exit statuses --------------------------------------------------------------

// A run that reaches its end.
constexpr int kStatusClean = 0;
constexpr int kStatusErrorsShown = 2;  // an Error diagnostic was shown
constexpr int kStatusToolFailed = 3;   // the compiler or the runner failed or could not start

// Early stops.
constexpr int kStatusUsage = 1;       // the usage screen, or a file that cannot be opened
constexpr int kStatusUnreadable = 1;  // a file that cannot be read to its end, or changed
constexpr int kStatusAbort = 99;      // an option error, the full listing, the cancel, no memory

/// A Fatal diagnostic ends the run with its number plus one.
constexpr int FatalStatus(int diagnostic) {
  return diagnostic + 1;
}

}  // namespace shared
