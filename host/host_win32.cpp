// The console, the keyboard and the process on Windows. The DOS channel is
// standard output in text mode (a line feed goes out as CR LF); the screen
// channel is the console, drawn through the console API with the PC text
// attributes as they are, which the console shows natively; the keyboard is
// the console input, with line input and echo off for the run. The console's
// attributes and modes are put back on every way out.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/console_shared.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "host/shown_text.h"

namespace host {

namespace {

constexpr std::size_t kScreenBufferSize = 16 * 1024;  // screen output held back
constexpr std::size_t kScreenFlushSize = 4 * 1024;    // written out at once beyond this
constexpr std::size_t kDosBufferSize = 16 * 1024;     // DOS channel output held back
constexpr ULONGLONG kKeyCheckInterval = 10;           // ms between two looks at the keyboard
constexpr int kInterruptedStatus = 130;               // as a shell reports SIGINT
constexpr std::uint16_t kClearMark = 0x100;  // a cell that stands for "clear to end of line"
constexpr char kLineEnd[] = "\r\n";          // ends a screen line left unfinished

using internal::Channel;
using internal::g_atLineStart;
using internal::g_lineUnfinished;

HANDLE g_stdout = INVALID_HANDLE_VALUE;
HANDLE g_stderr = INVALID_HANDLE_VALUE;
HANDLE g_screen = nullptr;    // the console that the screen channel draws on, or null
HANDLE g_keyboard = nullptr;  // the console input, opened by Start
bool g_screenDecided = false;
bool g_stdoutIsConsole = false;

DWORD g_savedInputMode = 0;
volatile LONG g_inputModeChanged = 0;
WORD g_savedAttributes = 0x07;
volatile LONG g_attributesKnown = 0;
volatile LONG g_attributesChanged = 0;
volatile LONG g_keyboardActive = 0;
volatile LONG g_childRunning = 0;
volatile LONG g_breakPressed = 0;
bool g_started = false;
bool g_plain = false;  // started by StartPlain: Ctrl-C is only recorded
bool g_endRegistered = false;

// The screen buffer: a character and its attribute per cell; a cell marked
// kClearMark clears the line from the cursor in its attribute.
char g_screenChars[kScreenBufferSize];
std::uint16_t g_screenCells[kScreenBufferSize];
std::size_t g_screenUsed = 0;

char g_dosBuffer[kDosBufferSize];
std::size_t g_dosUsed = 0;

std::uint8_t g_attribute = 0x07;
WORD g_consoleAttribute = 0xFFFF;  // the attribute last set on the console; unknown at first
ULONGLONG g_keyCheckedAt = 0;

ULONGLONG Now() {
  return GetTickCount64();
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void WriteAll(HANDLE handle, const char* data, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
    if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) return;  // ignored
    data += written;
    length -= written;
  }
}

/// Writes `text` with every line feed as CR LF, as a text-mode stream does.
template <typename Sink>
void ExpandLineFeeds(const char* text, std::size_t length, Sink sink) {
  while (length > 0) {
    const void* feed = std::memchr(text, '\n', length);
    const std::size_t piece =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text) : length;
    if (piece > 0) sink(text, piece);
    if (feed == nullptr) return;
    sink("\r\n", 2);
    text += piece + 1;
    length -= piece + 1;
  }
}

// ---- Console state (also used from the Ctrl-C handler's thread) --------------

void RestoreInputMode() {
  if (InterlockedExchange(&g_inputModeChanged, 0)) SetConsoleMode(g_keyboard, g_savedInputMode);
}

void RestoreAttributes() {
  if (g_screen != nullptr && InterlockedExchange(&g_attributesChanged, 0)) {
    SetConsoleTextAttribute(g_screen, g_savedAttributes);
  }
  g_consoleAttribute = 0xFFFF;
}

void EnterInputMode() {
  DWORD mode = g_savedInputMode;
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  mode |= ENABLE_PROCESSED_INPUT;  // Ctrl-C still interrupts
  if (SetConsoleMode(g_keyboard, mode)) InterlockedExchange(&g_inputModeChanged, 1);
}

/// Called on its own thread when Ctrl-C or Ctrl-Break is pressed, or the
/// console window is closed. KORVEL ends as for SIGINT on POSIX: the console
/// restored, an unfinished screen line ended, the temporaries of outputs not
/// published removed, status 130; what the console buffers is lost, as a
/// signal would lose it. CMDSCAN only records the key.
BOOL WINAPI OnControl(DWORD event) {
  const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // A child program shares the console and takes the key itself.
  if (key && g_childRunning) return TRUE;
  if (key && g_plain) {
    InterlockedExchange(&g_breakPressed, 1);
    return TRUE;
  }
  RestoreInputMode();
  RestoreAttributes();
  if (g_screen != nullptr && g_lineUnfinished.exchange(0)) {
    DWORD written;
    WriteConsoleA(g_screen, kLineEnd, 2, &written, nullptr);
  }
  internal::RemoveTemporaries();
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

/// Writes bytes to the console as the characters of code page 437 that they
/// are, whatever code page the console has: the game's letters and lines.
void WriteConsole437(HANDLE console, const char* text, std::size_t length) {
  wchar_t wide[1024];
  while (length > 0) {
    const std::size_t piece = std::min(length, sizeof wide / sizeof wide[0]);
    for (std::size_t i = 0; i < piece; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      wide[i] = static_cast<wchar_t>(c < 0x80 ? c : internal::kCodePage437[c - 0x80]);
    }
    DWORD written;
    if (!WriteConsoleW(console, wide, static_cast<DWORD>(piece), &written, nullptr)) return;
    text += piece;
    length -= piece;
  }
}

// ---- Screen buffer ----------------------------------------------------------

WORD ShownAttribute(std::uint8_t attribute) {
  if (!MonochromeDisplay()) return attribute;
  // A monochrome display: grey or white (the bright bit) on black.
  return (attribute & 0x08) ? 0x0F : 0x07;
}

void SetConsoleAttribute(WORD attribute) {
  if (attribute == g_consoleAttribute) return;
  SetConsoleTextAttribute(g_screen, attribute);
  g_consoleAttribute = attribute;
  InterlockedExchange(&g_attributesChanged, attribute != g_savedAttributes);
}

void ClearToEndOfLine(WORD attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_screen, &info)) return;
  const SHORT width = info.dwSize.X;
  if (info.dwCursorPosition.X >= width) return;
  const DWORD count = static_cast<DWORD>(width - info.dwCursorPosition.X);
  DWORD done;
  FillConsoleOutputCharacterA(g_screen, ' ', count, info.dwCursorPosition, &done);
  FillConsoleOutputAttribute(g_screen, attribute, count, info.dwCursorPosition, &done);
}

void FlushScreenBuffer() {
  std::size_t at = 0;
  while (g_screen != nullptr && at < g_screenUsed) {
    const std::uint16_t cell = g_screenCells[at];
    if (cell & kClearMark) {
      ClearToEndOfLine(static_cast<WORD>(cell & 0xFF));
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < g_screenUsed && g_screenCells[end] == cell) ++end;
    SetConsoleAttribute(cell);
    WriteConsole437(g_screen, g_screenChars + at, end - at);
    at = end;
  }
  g_screenUsed = 0;
}

void AppendScreen(const char* data, std::size_t length, std::uint16_t cell) {
  while (length > 0) {
    if (g_screenUsed == kScreenBufferSize) FlushScreenBuffer();
    const std::size_t piece = std::min(length, kScreenBufferSize - g_screenUsed);
    std::memcpy(g_screenChars + g_screenUsed, data, piece);
    std::fill(g_screenCells + g_screenUsed, g_screenCells + g_screenUsed + piece, cell);
    g_screenUsed += piece;
    data += piece;
    length -= piece;
  }
}

void FlushDosBuffer() {
  if (g_dosUsed > 0 && g_stdoutIsConsole) {
    WriteConsole437(g_stdout, g_dosBuffer, g_dosUsed);
  } else if (g_dosUsed > 0) {
    WriteAll(g_stdout, g_dosBuffer, g_dosUsed);
  }
  g_dosUsed = 0;
}

void AppendDos(const char* data, std::size_t length) {
  while (length > 0) {
    if (g_dosUsed == kDosBufferSize) FlushDosBuffer();
    const std::size_t piece = std::min(length, kDosBufferSize - g_dosUsed);
    std::memcpy(g_dosBuffer + g_dosUsed, data, piece);
    g_dosUsed += piece;
    data += piece;
    length -= piece;
  }
}

}  // namespace

void internal::FlushDos() {
  FlushDosBuffer();
}

void internal::FlushScreen() {
  if (g_screenUsed > 0) FlushScreenBuffer();
}

void internal::EndConsole() {
  FlushConsole();
  RestoreAttributes();
  if (g_screen != nullptr && g_lineUnfinished.exchange(0)) {
    AppendScreen(kLineEnd, 2, g_savedAttributes);
    FlushScreenBuffer();
  }
  RestoreInputMode();
}

namespace {

void RegisterEnd() {
  if (!g_endRegistered) g_endRegistered = std::atexit(internal::EndConsole) == 0;
}

void FindStandardHandles() {
  if (g_stdout != INVALID_HANDLE_VALUE) return;
  g_stdout = GetStdHandle(STD_OUTPUT_HANDLE);
  g_stderr = GetStdHandle(STD_ERROR_HANDLE);
  g_stdoutIsConsole = IsConsole(g_stdout);
}

/// Decides where the screen goes (at Start, or at its first use without
/// Start); true when it goes somewhere: the console on standard output, else
/// the console of the keyboard (the cancel prompt), else nowhere.
bool ScreenReady() {
  if (!g_screenDecided) {
    g_screenDecided = true;
    FindStandardHandles();
    if (g_stdoutIsConsole) {
      g_screen = g_stdout;
    } else if (g_keyboard != nullptr) {
      HANDLE console =
          CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      g_screen = console != INVALID_HANDLE_VALUE ? console : nullptr;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (g_screen != nullptr && GetConsoleScreenBufferInfo(g_screen, &info)) {
      g_savedAttributes = info.wAttributes;
      InterlockedExchange(&g_attributesKnown, 1);
    }
    RegisterEnd();
  }
  return g_screen != nullptr;
}

// ---- Keyboard ----------------------------------------------------------------

bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

bool IsKey(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
         !IsModifier(record.Event.KeyEvent.wVirtualKeyCode);
}

int KeyCode(const INPUT_RECORD& record) {
  // Esc is 27; a function or cursor key has no character and reads as 0.
  return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
}

/// Drops the events at the head of the input that are not keys (key releases,
/// lone Shift, Ctrl or Alt, the mouse, window changes). True when a key is
/// then waiting.
bool DropNonKeys() {
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputA(g_keyboard, &record, 1, &count)) {
      InterlockedExchange(&g_keyboardActive, 0);
      return false;
    }
    if (count == 0) return false;
    if (IsKey(record)) return true;
    ReadConsoleInputA(g_keyboard, &record, 1, &count);
  }
}

}  // namespace

// ---- Process --------------------------------------------------------------

void Start() {
  if (g_started) return;
  g_started = true;
  FindStandardHandles();
  // The keyboard only with standard output on the console or in a file:
  // behind a pipe a pager may be reading the keys.
  const DWORD outputType = GetFileType(g_stdout);
  if (IsConsole(GetStdHandle(STD_INPUT_HANDLE)) &&
      (g_stdoutIsConsole || outputType == FILE_TYPE_DISK)) {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &g_savedInputMode)) {
      g_keyboard = input;
      // Some consoles look at the keyboard only once a program waits on it.
      WaitForSingleObject(g_keyboard, 0);
      EnterInputMode();
      InterlockedExchange(&g_keyboardActive, 1);
    } else if (input != INVALID_HANDLE_VALUE) {
      CloseHandle(input);
    }
  }
  g_screenDecided = false;
  ScreenReady();
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void StartPlain() {
  g_plain = true;
  FindStandardHandles();
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool BreakPressed() {
  return g_breakPressed != 0;
}

std::int64_t ClockMilliseconds() {
  return static_cast<std::int64_t>(Now());
}

// ---- Console ---------------------------------------------------------------

bool StdoutIsConsole() {
  FindStandardHandles();
  return g_stdoutIsConsole;
}

bool MonochromeDisplay() {
  // An unset TERM is the rule on Windows and means colour.
  static const bool monochrome = [] {
    const char* noColour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    return (noColour != nullptr && *noColour != '\0') ||
           (terminal != nullptr && std::strcmp(terminal, "dumb") == 0);
  }();
  return monochrome;
}

void DosWrite(const char* text, std::size_t length) {
  if (length == 0) return;
  FindStandardHandles();
  internal::SwitchTo(Channel::Dos);
  ExpandLineFeeds(text, length, AppendDos);
  // A console sees each line as it is ended.
  if (g_stdoutIsConsole) {
    internal::TrackLine(text, length);
    if (std::memchr(text, '\n', length) != nullptr) FlushDosBuffer();
  }
}

void ScreenWrite(const char* text, std::size_t length) {
  if (length == 0 || !ScreenReady()) return;
  internal::SwitchTo(Channel::Screen);
  const std::uint16_t cell = ShownAttribute(g_attribute);
  internal::AppendShown(text, length, [cell](const char* piece, std::size_t size) {
    AppendScreen(piece, size, cell);
  });
  internal::TrackLine(text, length);
  if (g_screenUsed >= kScreenFlushSize || std::memchr(text, '\n', length) != nullptr) {
    FlushScreenBuffer();
  }
}

void ScreenSetAttribute(std::uint8_t attribute) {
  g_attribute = attribute;
}

void ScreenClearToEndOfLine() {
  if (!ScreenReady()) return;
  internal::SwitchTo(Channel::Screen);
  AppendScreen(" ", 1, static_cast<std::uint16_t>(kClearMark | ShownAttribute(g_attribute)));
  if (g_atLineStart) g_lineUnfinished = 0;
}

void ScreenCursorLeft() {
  if (!ScreenReady()) return;
  internal::SwitchTo(Channel::Screen);
  AppendScreen("\b", 1, ShownAttribute(g_attribute));
}

bool ReportIsConsole() {
  FindStandardHandles();
  return IsConsole(g_stderr);
}

void ReportWrite(const char* text, std::size_t length) {
  FlushConsole();
  FindStandardHandles();
  ExpandLineFeeds(text, length,
                  [](const char* piece, std::size_t size) { WriteAll(g_stderr, piece, size); });
}

// ---- Keyboard ---------------------------------------------------------------

bool KeyWaiting() {
  if (!g_keyboardActive) return false;
  // Asked before every source line: a look each time would cost more than
  // the line. A key pressed waits 10 ms at the most.
  const ULONGLONG now = Now();
  if (now - g_keyCheckedAt < kKeyCheckInterval) return false;
  g_keyCheckedAt = now;
  return DropNonKeys();
}

void DiscardKeys() {
  if (g_keyboardActive) FlushConsoleInputBuffer(g_keyboard);
}

int ReadKey() {
  FlushConsole();  // the prompt must be seen before we wait
  while (g_keyboardActive) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputA(g_keyboard, &record, 1, &count) || count == 0) {
      InterlockedExchange(&g_keyboardActive, 0);  // no more keys can come
      break;
    }
    if (IsKey(record)) return KeyCode(record);
  }
  return -1;
}

// ---- Child programs -----------------------------------------------------------

void internal::BeforeChildProgram() {
  FlushConsole();
  RestoreAttributes();
  g_lineUnfinished = 0;  // the child's output follows; its lines are its own
  InterlockedExchange(&g_childRunning, 1);
  RestoreInputMode();
}

void internal::AfterChildProgram() {
  InterlockedExchange(&g_childRunning, 0);
  if (g_keyboard != nullptr && g_keyboardActive) {
    GetConsoleMode(g_keyboard, &g_savedInputMode);
    EnterInputMode();
  }
}

}  // namespace host
