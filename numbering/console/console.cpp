#include "numbering/console/console.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/shown_text.h"
#include "numbering/console/diagnostics.h"
#include "numbering/shared/option_values.h"

namespace console {

namespace {

enum class Channel { Dos, Screen };

constexpr int kRoleCount = 8;

// PC text attributes: the colour column, then the monochrome column,
// each indexed by ColourRole. All backgrounds are black.
constexpr unsigned char RoleAttributes[2 * kRoleCount] = {
    0x03, 0x0B, 0x09, 0x0B, 0x0A, 0x0E, 0x0C, 0x0D,  // colour
    0x07, 0x0F, 0x09, 0x07, 0x07, 0x0F, 0x0F, 0x0F,  // monochrome
};

// ANSI colour code of each PC colour number 0 to 7.
constexpr int AnsiColours[8] = {30, 34, 32, 36, 31, 35, 33, 37};

// The console state (initial values as at process start).
Channel CurrentChannel = Channel::Dos;
bool AnsiMode = false;
bool MonoAttributes = true;
int CurrentRole = -1;

// Drawings of the progress line (Draw). The one held back is made into text
// only when it is written.
constexpr int kDrawingsShown = 256;            // drawings in a row written as they come
constexpr int kDrawingStride = 1024;           // after those, one in this many
constexpr std::int64_t kDrawingInterval = 50;  // ms: drawings go to the terminal at most this often
bool DrawingHeld = false;
ColourRole HeldRole = ColourRole::Plain;
bool HeldHasName = false;
std::string HeldName;
int HeldCount = 0;
int HeldPad = 0;
int DrawingsInRow = 0;                           // drawings since the last other output
std::int64_t DrawingsFlushedAt = INT64_MIN / 2;  // when the terminal was last brought up to date

void WriteDrawing(ColourRole role, const char* name, int count, int pad);

void WriteNow(const char* text, std::size_t length) {
  if (CurrentChannel == Channel::Dos) {
    host::DosWrite(text, length);
  } else {
    host::ScreenWrite(text, length);
  }
}

/// Writes the drawing held back, if any.
void WriteHeldDrawing() {
  if (!DrawingHeld) return;
  DrawingHeld = false;  // first: SetRole comes back here otherwise
  WriteDrawing(HeldRole, HeldHasName ? HeldName.c_str() : nullptr, HeldCount, HeldPad);
}

void Write(const char* text, std::size_t length) {
  WriteHeldDrawing();
  DrawingsInRow = 0;
  WriteNow(text, length);
  // A line feed reaches the terminal at once, and all that came before it.
  if (std::memchr(text, '\n', length) != nullptr) DrawingsFlushedAt = host::ClockMilliseconds();
}

void WriteDrawing(ColourRole role, const char* name, int count, int pad) {
  char drawing[64];
  std::string large;
  char* end = drawing;
  const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  if (nameLength + 2 > sizeof drawing - 24 - static_cast<std::size_t>(pad > 0 ? pad : 0)) {
    // A name too long for the work buffer: the slow way.
    large.assign(name, nameLength);
    large += ": ";
    large += std::to_string(count);
    large.append(static_cast<std::size_t>(pad > 0 ? pad : 0), ' ');
    large += '\r';
  } else {
    if (name != nullptr) {
      std::memcpy(end, name, nameLength);
      end += nameLength;
      *end++ = ':';
      *end++ = ' ';
    }
    end = std::to_chars(end, drawing + sizeof drawing, count).ptr;
    for (int i = 0; i < pad; ++i) *end++ = ' ';
    *end++ = '\r';
  }
  SetRole(role);
  if (large.empty()) {
    WriteNow(drawing, static_cast<std::size_t>(end - drawing));
  } else {
    WriteNow(large.data(), large.size());
  }
  const std::int64_t now = host::ClockMilliseconds();
  if (now - DrawingsFlushedAt >= kDrawingInterval) {
    host::FlushConsole();
    DrawingsFlushedAt = now;
  }
}

int PrintAsItIs(const char* format, va_list arguments) {
  char buffer[2048];
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    Write(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // Longer than the work buffer: format again into a text of its size.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    Write(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return length < 0 ? 0 : length;
}

/// Appends `value` formatted by `pattern`, a single printf conversion such as
/// "%-12s"; returns the length added.
template <typename Value>
std::size_t AppendFormatted(std::string& text, const std::string& pattern, Value value) {
  const int length = std::snprintf(nullptr, 0, pattern.c_str(), value);
  if (length <= 0) return 0;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data() + at, static_cast<std::size_t>(length) + 1, pattern.c_str(), value);
  text.resize(at + static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

/// Formats for a terminal: the format's own text, its numbers and LineBreak
/// as they are; the text of every other string and character argument,
/// which comes from input (a file name, a source line, an option word), as
/// the terminal is to show it. Returns the length the text has before that.
int PrintShown(const char* format, va_list arguments) {
  std::string text;
  std::size_t length = 0;
  const char* at = format;
  while (*at != '\0') {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) percent = at + std::strlen(at);
    text.append(at, static_cast<std::size_t>(percent - at));
    length += static_cast<std::size_t>(percent - at);
    if (*percent == '\0') break;
    std::string pattern = "%";
    const char* p = percent + 1;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) pattern += *p++;
    for (int part = 0; part < 2; ++part) {  // the width, then the precision
      if (part == 1) {
        if (*p != '.') break;
        pattern += *p++;
      }
      if (*p == '*') {
        pattern += std::to_string(va_arg(arguments, int));
        ++p;
      }
      while (IsDigit(*p)) pattern += *p++;
    }
    int longs = 0;
    while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') {
      if (*p == 'l') ++longs;
      if (*p == 'z' || *p == 'j' || *p == 't') longs = 2;
      pattern += *p++;
    }
    const char conversion = *p;
    if (conversion == '\0') break;
    pattern += conversion;
    at = p + 1;
    switch (conversion) {
      case 'd':
      case 'i':
        length += longs == 0   ? AppendFormatted(text, pattern, va_arg(arguments, int))
                  : longs == 1 ? AppendFormatted(text, pattern, va_arg(arguments, long))
                               : AppendFormatted(text, pattern, va_arg(arguments, long long));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        length += longs == 0 ? AppendFormatted(text, pattern, va_arg(arguments, unsigned))
                  : longs == 1
                      ? AppendFormatted(text, pattern, va_arg(arguments, unsigned long))
                      : AppendFormatted(text, pattern, va_arg(arguments, unsigned long long));
        break;
      case 'f':
      case 'e':
      case 'g':
        length += AppendFormatted(text, pattern, va_arg(arguments, double));
        break;
      case 'p':
        length += AppendFormatted(text, pattern, va_arg(arguments, void*));
        break;
      case 'c':
      case 's': {
        std::string piece;
        const char* string = nullptr;
        if (conversion == 'c') {
          AppendFormatted(piece, pattern, va_arg(arguments, int));
        } else {
          string = va_arg(arguments, const char*);
          AppendFormatted(piece, pattern, string);
        }
        length += piece.size();
        if (string != nullptr && string == LineBreak) {
          text += piece;
        } else {
          host::AppendShownInput(text, piece.data(), piece.size());
        }
        break;
      }
      default:  // "%%"
        text += conversion;
        ++length;
        break;
    }
  }
  Write(text.data(), text.size());
  return static_cast<int>(length);
}
}  // namespace

const char* LineBreak = "\n";
bool OutputRedirected = false;

void ResetConsole() {
  CurrentChannel = Channel::Dos;
  LineBreak = "\n";
  AnsiMode = false;
  MonoAttributes = true;
  OutputRedirected = false;
  CurrentRole = -1;
  DrawingHeld = false;
  HeldHasName = false;
  DrawingsInRow = 0;
  DrawingsFlushedAt = INT64_MIN / 2;
}

int ConsolePrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length =
      OutputRedirected ? PrintAsItIs(format, arguments) : PrintShown(format, arguments);
  va_end(arguments);
  return length;
}

void ConsolePut(char character) {
  Write(&character, 1);
}

void Draw(ColourRole role, const char* name, int count, int pad) {
  ++DrawingsInRow;
  if (DrawingsInRow <= kDrawingsShown || DrawingsInRow % kDrawingStride == 0) {
    DrawingHeld = false;  // covered by this one
    WriteDrawing(role, name, count, pad);
    return;
  }
  DrawingHeld = true;
  HeldRole = role;
  HeldHasName = name != nullptr;
  if (HeldHasName) HeldName = name;
  HeldCount = count;
  HeldPad = pad;
}

void SetRole(ColourRole role) {
  WriteHeldDrawing();
  int index = static_cast<int>(role);
  if (index == CurrentRole) return;
  CurrentRole = index;
  unsigned attribute = RoleAttributes[MonoAttributes ? kRoleCount + index : index];
  if (!AnsiMode) {
    host::ScreenSetAttribute(static_cast<std::uint8_t>(attribute));
    return;
  }
  char sequence[32];
  int length = std::snprintf(sequence, sizeof sequence, "\x1b[0;%d;%d%s%sm",
                             AnsiColours[attribute & 7], AnsiColours[(attribute >> 4) & 7] + 10,
                             (attribute & 0x08) ? ";1" : "", (attribute & 0x80) ? ";5" : "");
  host::DosWrite(sequence, static_cast<std::size_t>(length));
}

void PrintMarked(const char* text) {
  SetRole(ColourRole::Plain);
  for (const char* c = text; *c; ++c) {
    if (*c == '\x02') {
      SetRole(ColourRole::Key);
    } else if (*c == '\x0e') {
      SetRole(ColourRole::Plain);
    } else {
      ConsolePut(*c);
    }
  }
}

namespace {

void SelectDosChannel(bool ansi) {
  AnsiMode = ansi;
  CurrentChannel = Channel::Dos;
  LineBreak = "\n";
}

// BIOS and Fast reach the terminal the same way: one screen channel.
void SelectScreenChannel() {
  AnsiMode = false;
  CurrentChannel = Channel::Screen;
  LineBreak = "\r\n";
}

}  // namespace

// What the option parser does with "/Video DOS" or "/Video BIOS" at start-up.
void ChooseInitialVideo() {
  OutputRedirected = !host::StdoutIsConsole();
  shared::SetText(shared::Video, OutputRedirected ? "DOS" : "BIOS");
  ApplyVideoMethod();
}

void ApplyVideoMethod() {
  const char* method = shared::TextOf(shared::Video);
  switch (method[0]) {
    case 'D':
      SelectDosChannel(false);
      break;
    case 'A':
      SelectDosChannel(true);
      MonoAttributes = host::MonochromeDisplay();
      break;
    case 'B':
    case 'F':
      if (OutputRedirected) break;
      SelectScreenChannel();
      MonoAttributes = host::MonochromeDisplay();
      break;
    case 'C':
    case 'M':
      if (OutputRedirected && !AnsiMode) break;
      if (CurrentChannel == Channel::Dos && !AnsiMode) SelectScreenChannel();
      MonoAttributes = method[0] == 'M';
      break;
    default:
      OptionWarning("Unrecognized video method: %s%s", method);
      break;
  }
}

}  // namespace console
