// Console output: the DOS channel (standard output, plain or with ANSI
// escape sequences) and the screen channel, in eight colour roles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

/// The colour roles; every console message is preceded by SetRole.
enum class ColourRole : std::int16_t {
  Plain,
  Key,
  Parameter,
  Heading,
  Progress,
  Warning,
  Error,
  Fatal,
};

/// A line feed on the DOS channel, carriage return and line feed on the
/// screen channel. Messages take it as a "%s" argument.
extern const char* LineBreak;

/// Standard output is not the console; progress output is then silent.
extern bool OutputRedirected;

/// Formats through the current channel; returns the characters written.
int ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes one character through the current channel.
void ConsolePut(char character);

/// Writes `length` characters as they are through the current channel: what
/// ConsolePrint("%s") writes, without the cost of formatting.
void ConsoleWrite(const char* text, std::size_t length);

/// Keeps a drawing of the progress line: `count` and a CR, in `role`,
/// covering the one drawn before it (a running count that only grows). It
/// is written before any other console output, at FlushDrawing, and once in
/// kDrawingStride calls, so that the screen shows what writing every one of
/// them would leave, at a fraction of the cost.
void DrawCountLater(ColourRole role, int count);

/// Writes the drawing that DrawCountLater keeps, if any.
void FlushDrawing();

/// Switches to a colour role; does nothing when it is the current one.
void SetRole(ColourRole role);

/// Prints a help text in which byte 2 switches to Key and byte 14 back to
/// Plain; the mark bytes themselves are not written.
void PrintMarked(const char* text);

/// Decides whether standard output is the console and sets the method
/// ("/Video BIOS" or "/Video DOS") through the option parser.
void ChooseInitialVideo();

/// Carries out the Video option's current text.
void ApplyVideoMethod();

void SelectDosChannel(bool ansi);
void SelectScreenChannel(bool direct);

/// Puts the console state back to its initial values (for tests).
void ResetConsole();

}  // namespace console
