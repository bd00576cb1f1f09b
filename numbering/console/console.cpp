#include "numbering/console/console.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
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
bool DirectVideo = true;
bool MonoAttributes = true;
int CurrentRole = -1;

// The drawing kept by DrawCountLater: made into text only when it is written.
constexpr int kDrawingStride = 1024;
bool DrawingKept = false;
int KeptCount = 0;
ColourRole KeptRole = ColourRole::Plain;
int DrawingsKept = 0;

void WriteNow(const char* text, std::size_t length) {
  if (CurrentChannel == Channel::Dos) {
    host::DosWrite(text, length);
  } else {
    host::ScreenWrite(text, length);
  }
}

void Write(const char* text, std::size_t length) {
  if (DrawingKept) FlushDrawing();
  WriteNow(text, length);
}

}  // namespace

const char* LineBreak = "\n";
bool OutputRedirected = false;

void ResetConsole() {
  CurrentChannel = Channel::Dos;
  LineBreak = "\n";
  AnsiMode = false;
  DirectVideo = true;
  MonoAttributes = true;
  OutputRedirected = false;
  CurrentRole = -1;
  DrawingKept = false;
  KeptCount = 0;
  DrawingsKept = 0;
}

int ConsolePrint(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return 0;
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    Write(buffer, static_cast<std::size_t>(length));
    return length;
  }
  // Longer than the work buffer: format again into a text of its size.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  va_start(arguments, format);
  std::vsnprintf(large.data(), large.size(), format, arguments);
  va_end(arguments);
  Write(large.data(), static_cast<std::size_t>(length));
  return length;
}

void ConsolePut(char character) {
  Write(&character, 1);
}

void ConsoleWrite(const char* text, std::size_t length) {
  Write(text, length);
}

void DrawCountLater(ColourRole role, int count) {
  KeptCount = count;
  KeptRole = role;
  DrawingKept = true;
  if (++DrawingsKept >= kDrawingStride) FlushDrawing();
}

void FlushDrawing() {
  if (!DrawingKept) return;
  DrawingKept = false;  // first: SetRole and Write come back here otherwise
  DrawingsKept = 0;
  char drawing[16];
  char* end = std::to_chars(drawing, drawing + sizeof drawing - 1, KeptCount).ptr;
  *end++ = '\r';
  SetRole(KeptRole);
  WriteNow(drawing, static_cast<std::size_t>(end - drawing));
}

void SetRole(ColourRole role) {
  if (DrawingKept) FlushDrawing();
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

void SelectDosChannel(bool ansi) {
  AnsiMode = ansi;
  CurrentChannel = Channel::Dos;
  LineBreak = "\n";
}

void SelectScreenChannel(bool direct) {
  DirectVideo = direct;
  AnsiMode = false;
  CurrentChannel = Channel::Screen;
  LineBreak = "\r\n";
}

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
      SelectScreenChannel(method[0] == 'F');
      MonoAttributes = host::MonochromeDisplay();
      break;
    case 'C':
    case 'M':
      if (OutputRedirected && !AnsiMode) break;
      if (CurrentChannel == Channel::Dos && !AnsiMode) SelectScreenChannel(false);
      MonoAttributes = method[0] == 'M';
      break;
    default:
      OptionWarning("Unrecognized video method: %s%s", method);
      break;
  }
}

}  // namespace console
