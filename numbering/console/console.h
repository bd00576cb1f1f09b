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

/// Draws the progress line over the one drawn before it, in `role`: `name`
/// and ": " when a name is given, `count`, `pad` blanks and a CR. Drawings
/// come by the thousand (one for every label or reference): of those that
/// follow one another with no other console output between them, the first
/// kDrawingsShown are written, then one in kDrawingStride, and the last one
/// comes out before any other output; so the screen shows what writing every
/// one would leave, at a fraction of the cost. What is written reaches the
/// terminal at most every kDrawingInterval ms, and at every other flush.
void Draw(ColourRole role, const char* name, int count, int pad);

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

/// Puts the console state back to its initial values (for tests).
void ResetConsole();

}  // namespace console
