// How text that came from input (source lines, file and include names,
// option words, environment variables) is shown on a terminal, so that no
// input can drive it: the same for KORVEL and CMDSCAN, on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

/// Appends `text` to `shown` as a terminal is to show it: every control
/// character (0 to 31, 127) in caret form ("^[" for ESC, "^?" for DEL), and
/// bytes 128 to 255, which are the game's code page 437, as the characters
/// they are where the locale (LC_ALL, LC_CTYPE, LANG) is UTF-8; in another
/// locale bytes 128 to 159, C1 controls there, as cat -v shows them ("M-^[")
/// and the rest as they are. On Windows bytes 128 to 255 stay as they are:
/// the console writes them as code page 437 itself.
void AppendShownInput(std::string& shown, const char* text, std::size_t length);

/// The same into a buffer that has room for 4 * `length` bytes; returns the
/// bytes written.
std::size_t ShowInput(const char* text, std::size_t length, char* shown);

/// Whether the locale that the environment names is UTF-8 (read once).
bool LocaleIsUtf8();

namespace internal {

/// The character of each byte 128 to 255 of code page 437, by byte - 128.
extern const std::uint16_t kCodePage437[128];

}  // namespace internal

}  // namespace host
