// CMDSCAN: turns the command file NAME.cmd into the numbered listing
// NAME.scn. Every line loses its trailing blanks and is put in capitals; every
// line that then begins with COMMAND ends with a remark that carries its
// sequence number, and is also shown on the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cmdscan {

/// The longest line, read or written (without its line end).
constexpr std::size_t kLineCapacity = 32750;

/// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kFailed = 1;    ///< after a failure report
constexpr int kBroken = 130;  ///< Ctrl-Break ended the run at a numbered line

/// Numbers the command file named by `nameArgument` (the command line after
/// the program name; leading blanks are skipped). Returns the exit status;
/// the files are closed whatever happened.
int Run(std::string_view nameArgument);

/// Writes the "###" number field of `counter` to `field` (room for 8) and
/// returns its length: right-aligned in three places, or in full after a
/// percent sign when it needs more.
std::size_t FormatNumberField(std::int16_t counter, char* field);

}  // namespace cmdscan
