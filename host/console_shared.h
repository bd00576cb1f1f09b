// What the consoles of every system share (console_shared.cpp): the switch
// between the two ways out, which may reach the same terminal or console
// (the DOS channel, standard output, and the screen channel); how far the
// last line on it stands; the caret form of control characters; and
// FlushConsole and Exit. Each system's console (host_posix.cpp,
// host_win32.cpp) gives the few calls below that are its own.
#pragma once

#include <atomic>
#include <cstddef>

namespace host::internal {

enum class Channel { None, Dos, Screen };

/// Makes `channel` the one written to next: what the one written to until
/// now holds goes out first, so that the order on the screen is the order of
/// the calls.
void SwitchTo(Channel channel);

/// The last line on the terminal has text and no end yet. Read by what ends
/// the process at any moment (a signal handler, Ctrl-C's handler on a thread
/// of its own), which ends the line first.
extern std::atomic<int> g_lineUnfinished;

/// The last character on the terminal was a CR or an LF.
extern bool g_atLineStart;

/// Follows what the terminal's last line holds after `text`.
void TrackLine(const char* text, std::size_t length);

/// Whether the screen shows `c` in caret form ("^[" for ESC): every control
/// character but tab, CR, LF and backspace, so that no text can drive the
/// terminal.
inline bool ShownAsCaret(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\b') || c == 0x7F;
}

/// Hands `text` to `append(piece, length)` in pieces, with every character
/// that ShownAsCaret names in caret form.
template <typename Append>
void AppendShown(const char* text, std::size_t length, Append append) {
  const char* piece = text;
  const char* end = text + length;
  for (const char* at = text; at < end; ++at) {
    if (!ShownAsCaret(static_cast<unsigned char>(*at))) continue;
    append(piece, static_cast<std::size_t>(at - piece));
    const char caret[2] = {'^', static_cast<char>(*at ^ 0x40)};
    append(caret, 2);
    piece = at + 1;
  }
  append(piece, static_cast<std::size_t>(end - piece));
}

// ---- Given by host_posix.cpp or host_win32.cpp --------------------------------

/// Writes out what the DOS channel holds.
void FlushDos();

/// Writes out what the screen channel holds; nothing when it holds nothing.
void FlushScreen();

/// Leaves the console as the program found it: both channels flushed, an
/// unfinished screen line ended, colours and the keyboard's mode put back.
/// Also run at the normal process end.
void EndConsole();

}  // namespace host::internal
