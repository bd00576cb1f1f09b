// The console, the keyboard and the process on POSIX systems. The DOS
// channel is stdout; the screen channel is the terminal, with PC text
// attributes turned into SGR sequences; the keyboard is the controlling
// terminal in non-canonical, no-echo mode, put back on every way out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console_shared.h"
#include "host/host.h"
#include "host/host_internal.h"

namespace host {

namespace {

constexpr std::size_t kScreenBufferSize = 16 * 1024;    // screen output held back
constexpr std::size_t kScreenFlushSize = 4 * 1024;      // written out at once beyond this
constexpr std::int64_t kKeyCheckInterval = 10'000'000;  // ns between two looks at the keyboard
constexpr int kKeyCallsPerClock = 16;  // KeyWaiting calls between two looks at the clock
constexpr int kEscapeWait = 40;        // ms to wait for the rest of a key's escape sequence
constexpr char kSgrReset[] = "\033[0m";
constexpr char kEscape = 27;
constexpr unsigned char kEndOfInput = 4;  // Ctrl-D
constexpr char kLineEnd[] = "\r\n";       // ends a screen line left unfinished

using internal::Channel;
using internal::g_atLineStart;
using internal::g_lineUnfinished;

int g_screenFd = -2;                         // where the screen goes; -1 nowhere, -2 not decided
int g_keyboardFd = -1;                       // the controlling terminal, opened by Start
termios g_savedMode;                         // its mode before Start
volatile sig_atomic_t g_modeChanged = 0;     // g_savedMode must be put back
volatile sig_atomic_t g_keyboardActive = 0;  // we are in the foreground and own the mode
volatile sig_atomic_t g_childRunning = 0;    // a child program has the terminal
volatile sig_atomic_t g_colourChanged = 0;   // the terminal shows other than its own colours
volatile sig_atomic_t g_breakPressed = 0;    // SIGINT came after StartPlain
volatile sig_atomic_t g_keyboardEnded = 0;   // end of input, hang-up or error: no more keys
int g_pendingKey = -1;                       // a byte KeyWaiting has read and not delivered

char g_screenBuffer[kScreenBufferSize];
std::size_t g_screenUsed = 0;
// Where the screen channel has left the cursor in its row, and how far the row
// holds characters of ours: a plain terminal is cleared with blanks.
std::size_t g_screenColumn = 0;
std::size_t g_rowWidth = 0;

std::uint8_t g_attribute = 0x07;
char g_emittedSgr[40] = "";           // the SGR sequence last written; empty when unknown
std::uint8_t g_emittedAttribute = 0;  // the attribute it shows, when it is known
std::int64_t g_keyCheckedAt = INT64_MIN / 2;
int g_keyCallsLeft = 1;         // KeyWaiting calls until it looks at the clock again
unsigned g_keyBufferFills = 0;  // internal::BufferFills when it last did

struct sigaction g_savedInterrupt;  // the parent's actions while a child runs
struct sigaction g_savedQuit;
bool g_started = false;
bool g_endRegistered = false;

// Every signal whose default action ends the process and that can be caught,
// but SIGINT, which CMDSCAN records instead, and SIGPIPE and SIGXFSZ, which are
// ignored. The real-time signals are added at run time.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU,   SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGSYS,    SIGTRAP,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// A clock of a few milliseconds' grain is enough for the intervals here, and
// it is the cheapest to read: it is read for every progress line and key check.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t kIntervalClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t kIntervalClock = CLOCK_MONOTONIC;
#endif

std::int64_t Now() {
  timespec ts;
  clock_gettime(kIntervalClock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Installs `handler` for `signal`; the action until now goes to `old` when
// it is given. Async-signal-safe.
void SetAction(int signal, void (*handler)(int), int flags = 0, struct sigaction* old = nullptr) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, old);
}

// ---- Terminal mode (also used from signal handlers: async-signal-safe only) --

void EnterMode() {
  termios mode = g_savedMode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  g_modeChanged = 1;
  tcsetattr(g_keyboardFd, TCSANOW, &mode);
}

void RestoreMode() {
  if (!g_modeChanged) return;
  // Were we moved to the background, SIGTTOU would stop us in tcsetattr.
  struct sigaction old;
  SetAction(SIGTTOU, SIG_IGN, 0, &old);
  tcsetattr(g_keyboardFd, TCSANOW, &g_savedMode);
  sigaction(SIGTTOU, &old, nullptr);
  g_modeChanged = 0;
}

bool InForeground() {
  return tcgetpgrp(g_keyboardFd) == getpgrp();
}

void WriteToScreen(const char* text, std::size_t length) {
  if (g_screenFd >= 0 && write(g_screenFd, text, length) < 0) {
    // console output errors are ignored
  }
}

void OnEndingSignal(int signal) {
  // A follow-up program still running is told to stop and given the time to
  // do so: it may have the terminal and files of its own. It may also have
  // left the terminal in a mode of its own: ours from the start goes back.
  if (g_childRunning) {
    internal::PassToChild(signal == SIGHUP ? SIGHUP : SIGTERM);
    if (g_keyboardFd >= 0) g_modeChanged = 1;
  }
  RestoreMode();
  if (g_colourChanged) WriteToScreen(kSgrReset, sizeof kSgrReset - 1);
  if (g_lineUnfinished) WriteToScreen(kLineEnd, sizeof kLineEnd - 1);
  internal::RemoveTemporaries();
  SetAction(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void OnBreak(int) {
  g_breakPressed = 1;
}

void OnContinue(int) {
  if (g_keyboardFd < 0 || g_childRunning || g_keyboardEnded) return;
  int savedErrno = errno;
  g_keyboardActive = InForeground();
  if (g_keyboardActive) EnterMode();
  errno = savedErrno;
}

void OnStop(int) {
  int savedErrno = errno;
  RestoreMode();
  SetAction(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued, or never stopped (an orphaned process group is not): take the
  // terminal back if we are in front.
  SetAction(SIGTSTP, OnStop);
  OnContinue(SIGCONT);
  errno = savedErrno;
}

/// Installs `handler` for `signal` unless the signal was ignored when we
/// started (a background job started by a shell, nohup) or has a handler
/// already (a sanitizer's).
void Catch(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  SetAction(signal, handler, flags);
}

/// The ending signals go through OnEndingSignal, so that the terminal is put
/// back and no temporary file is left. Output errors of the console are
/// ignored (SIGPIPE): a reader that went away (a closed pipe) must not end
/// the run with the output files half written. A file-size limit (SIGXFSZ)
/// is a failed write, reported like a full disk. SIGCHLD gets its default
/// action back: ignored, as a shell's `trap '' CHLD` leaves it, every child
/// would be reaped by the system and the wait for a follow-up program fail.
void CatchEndingSignals() {
  SetAction(SIGPIPE, SIG_IGN);
  SetAction(SIGXFSZ, SIG_IGN);
  SetAction(SIGCHLD, SIG_DFL);
  for (int signal : kEndingSignals) Catch(signal, OnEndingSignal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, OnEndingSignal);
#endif
}

/// Started with standard input, output or error closed, the first file we
/// open would take its number, and console text would go into that file.
void OpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);  // takes the lowest number
    }
  }
}

// ---- Screen buffer ----------------------------------------------------------

void FlushScreenBuffer() {
  std::size_t done = 0;
  while (done < g_screenUsed) {
    ssize_t n = write(g_screenFd, g_screenBuffer + done, g_screenUsed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // console output errors are ignored
    done += static_cast<std::size_t>(n);
  }
  g_screenUsed = 0;
}

void AppendScreen(const char* data, std::size_t length) {
  while (length > 0) {
    if (g_screenUsed == kScreenBufferSize) FlushScreenBuffer();
    std::size_t piece = std::min(length, kScreenBufferSize - g_screenUsed);
    std::memcpy(g_screenBuffer + g_screenUsed, data, piece);
    for (std::size_t i = g_screenUsed; i < g_screenUsed + piece; ++i) {
      const char c = g_screenBuffer[i];
      if (c == '\r') {
        g_screenColumn = 0;
      } else if (c == '\n') {
        g_screenColumn = g_rowWidth = 0;
      } else if (c == '\b' && g_screenColumn > 0) {
        --g_screenColumn;
      }
      if (c >= 0x20 && c != 0x7F && (static_cast<unsigned char>(c) & 0xC0) != 0x80 &&
          ++g_screenColumn > g_rowWidth) {
        g_rowWidth = g_screenColumn;  // a character (of UTF-8, its first byte)
      }
    }
    g_screenUsed += piece;
    data += piece;
    length -= piece;
  }
}

/// A terminal that `TERM` leaves unnamed or calls dumb gets no escape
/// sequence at all from the screen channel: plain text.
bool PlainTerminal() {
  static const bool plain = [] {
    const char* terminal = std::getenv("TERM");
    return terminal == nullptr || *terminal == '\0' || std::strcmp(terminal, "dumb") == 0;
  }();
  return plain;
}

/// The SGR sequence that shows a PC text attribute. The PC's black background
/// is the terminal's own background and its grey and white foregrounds are
/// the terminal's own foreground (white bold), so that dark and light themes
/// both read well; every other colour is itself.
void RenderAttribute(std::uint8_t attribute, char* sgr, std::size_t size) {
  static constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // by PC colour number
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = attribute & 0x08;
  const bool blink = attribute & 0x80;
  if (MonochromeDisplay()) {
    // A monochrome adapter shows foreground 1 underlined, the bright bit intense.
    const bool underline = foreground == 1;
    std::snprintf(sgr, size, "\033[0%s%s%sm", bright ? ";1" : "", underline ? ";4" : "",
                  blink ? ";5" : "");
    return;
  }
  char colours[8] = "";
  std::size_t used = 0;
  if (foreground != 7) {
    used += static_cast<std::size_t>(
        std::snprintf(colours + used, sizeof colours - used, ";%d", 30 + kAnsiColour[foreground]));
  }
  if (background != 0) {
    std::snprintf(colours + used, sizeof colours - used, ";%d", 40 + kAnsiColour[background]);
  }
  std::snprintf(sgr, size, "\033[0%s%s%sm", colours, bright ? ";1" : "", blink ? ";5" : "");
}

void EmitAttribute() {
  if (PlainTerminal()) return;
  // Rendering is a format: only for an attribute other than the last one.
  if (g_emittedSgr[0] != '\0' && g_attribute == g_emittedAttribute) return;
  char sgr[sizeof g_emittedSgr];
  RenderAttribute(g_attribute, sgr, sizeof sgr);
  g_emittedAttribute = g_attribute;
  if (std::strcmp(sgr, g_emittedSgr) == 0) return;
  AppendScreen(sgr, std::strlen(sgr));
  std::strcpy(g_emittedSgr, sgr);
  g_colourChanged = std::strcmp(sgr, kSgrReset) != 0;
}

/// Gives the terminal its own colours back; the next character sets ours again.
void ResetColours() {
  if (g_colourChanged) {
    AppendScreen(kSgrReset, sizeof kSgrReset - 1);
    g_colourChanged = 0;
  }
  g_emittedSgr[0] = '\0';
}

}  // namespace

void internal::FlushDos() {
  std::fflush(stdout);
}

void internal::FlushScreen() {
  if (g_screenUsed > 0) FlushScreenBuffer();
}

void internal::EndConsole() {
  FlushConsole();
  if (g_screenFd >= 0) {
    ResetColours();
    // The shell's prompt starts on a line of its own.
    if (g_lineUnfinished) AppendScreen(kLineEnd, sizeof kLineEnd - 1);
    g_lineUnfinished = 0;
    FlushScreenBuffer();
  }
  RestoreMode();
}

namespace {

void RegisterEnd() {
  if (!g_endRegistered) g_endRegistered = std::atexit(internal::EndConsole) == 0;
}

/// Decides where the screen goes (at Start, or at its first use without
/// Start); true when it goes somewhere.
bool ScreenReady() {
  if (g_screenFd == -2) {
    g_screenFd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : g_keyboardFd;
    RegisterEnd();
  }
  return g_screenFd >= 0;
}

// ---- Keyboard ----------------------------------------------------------------

/// No key can come any more: the rest of the run never looks for one.
void EndKeyboard() {
  g_keyboardEnded = 1;
  g_keyboardActive = 0;
  g_pendingKey = -1;
}

/// True when a byte can be read within `milliseconds`. A hang-up or an error
/// ends keyboard checks.
bool ByteWaiting(int milliseconds) {
  pollfd request = {g_keyboardFd, POLLIN, 0};
  int ready;
  while ((ready = poll(&request, 1, milliseconds)) < 0 && errno == EINTR) {
  }
  if (ready < 0) {
    EndKeyboard();
    return false;
  }
  if (request.revents & POLLIN) return true;
  if (request.revents & (POLLHUP | POLLERR | POLLNVAL)) EndKeyboard();
  return false;
}

bool IsEndOfInput(unsigned char byte) {
  const cc_t endOfFile = g_savedMode.c_cc[VEOF];
  return byte == kEndOfInput || (endOfFile != _POSIX_VDISABLE && byte == endOfFile);
}

/// Reads one byte of a key. False, and keyboard checks ended, at the end of
/// input (Ctrl-D), a hang-up or an error.
bool ReadByte(unsigned char& byte) {
  for (;;) {
    ssize_t n = read(g_keyboardFd, &byte, 1);
    if (n == 1 && !IsEndOfInput(byte)) return true;
    if (n < 0 && errno == EINTR) continue;
    EndKeyboard();
    return false;
  }
}

/// The keyboard is looked at only with standard input on a terminal and
/// standard output on a terminal or in a file: behind a pipe a pager may be
/// reading the same terminal.
bool KeyboardWanted() {
  if (!isatty(STDIN_FILENO)) return false;
  if (isatty(STDOUT_FILENO)) return true;
  struct stat st;
  return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- Process --------------------------------------------------------------

void Start() {
  if (g_started) return;
  g_started = true;
  OpenStandardStreams();
  if (KeyboardWanted()) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && tcgetpgrp(fd) == getpgrp() && tcgetattr(fd, &g_savedMode) == 0) {
      g_keyboardFd = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  g_screenFd = -2;
  ScreenReady();
  CatchEndingSignals();
  Catch(SIGINT, OnEndingSignal);
  if (g_keyboardFd >= 0) {
    Catch(SIGTSTP, OnStop);
    SetAction(SIGCONT, OnContinue);
    EnterMode();
    g_keyboardActive = 1;
  }
}

void StartPlain() {
  OpenStandardStreams();
  CatchEndingSignals();
  // The system calls it interrupts are taken up again: a console write cut
  // short would lose what the stream holds.
  Catch(SIGINT, OnBreak, SA_RESTART);
}

bool BreakPressed() {
  return g_breakPressed;
}

std::int64_t ClockMilliseconds() {
  return Now() / 1'000'000;
}

// ---- Console ---------------------------------------------------------------

bool StdoutIsConsole() {
  return isatty(STDOUT_FILENO);
}

bool MonochromeDisplay() {
  static const bool monochrome = [] {
    const char* noColour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    return (noColour != nullptr && *noColour != '\0') || terminal == nullptr || *terminal == '\0' ||
           std::strcmp(terminal, "dumb") == 0;
  }();
  return monochrome;
}

void DosWrite(const char* text, std::size_t length) {
  if (length == 0) return;
  internal::SwitchTo(Channel::Dos);
  std::fwrite(text, 1, length, stdout);
  static const bool terminal = isatty(STDOUT_FILENO);
  if (terminal) internal::TrackLine(text, length);
}

void ScreenWrite(const char* text, std::size_t length) {
  if (length == 0 || !ScreenReady()) return;
  internal::SwitchTo(Channel::Screen);
  EmitAttribute();
  internal::AppendShown(text, length, AppendScreen);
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
  if (PlainTerminal()) {
    // No escape sequence: blanks over what we wrote in the row, then back.
    const std::size_t column = g_screenColumn;
    for (std::size_t i = column; i < g_rowWidth; ++i) AppendScreen(" ", 1);
    for (std::size_t i = column; i < g_rowWidth; ++i) AppendScreen("\b", 1);
    g_rowWidth = column;
    return;
  }
  EmitAttribute();  // the cleared cells take the background
  AppendScreen("\033[K", 3);
  if (g_atLineStart) g_lineUnfinished = 0;
}

void ScreenCursorLeft() {
  if (!ScreenReady()) return;
  internal::SwitchTo(Channel::Screen);
  AppendScreen("\b", 1);
  g_atLineStart = false;
}

bool ReportIsConsole() {
  return isatty(STDERR_FILENO);
}

void ReportWrite(const char* text, std::size_t length) {
  FlushConsole();
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // console output errors are ignored
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// ---- Keyboard ---------------------------------------------------------------

bool KeyWaiting() {
  if (!g_keyboardActive) return false;
  if (g_pendingKey >= 0) return true;
  // Asked before every source line: a poll each time would cost more than
  // the line, and so would a look at the clock. The clock is looked at once
  // in kKeyCallsPerClock calls, and at the first call after a file was read
  // from the system (lines that come slowly, from a pipe say, come a read at
  // a time): a key pressed waits 10 ms and a few lines at the most.
  if (--g_keyCallsLeft > 0 && internal::BufferFills == g_keyBufferFills) return false;
  g_keyCallsLeft = kKeyCallsPerClock;
  g_keyBufferFills = internal::BufferFills;
  std::int64_t now = Now();
  if (now - g_keyCheckedAt < kKeyCheckInterval) return false;
  g_keyCheckedAt = now;
  // The byte is taken to see what it is: a Ctrl-D (an end of input such as
  // a pseudo-terminal with nobody at it sends) is no key.
  unsigned char byte;
  if (!ByteWaiting(0) || !ReadByte(byte)) return false;
  g_pendingKey = byte;
  return true;
}

void DiscardKeys() {
  g_pendingKey = -1;
  if (g_keyboardActive) tcflush(g_keyboardFd, TCIFLUSH);
}

int ReadKey() {
  FlushConsole();  // the prompt must be seen before we wait
  unsigned char byte;
  if (!g_keyboardActive) return -1;
  if (g_pendingKey >= 0) {
    byte = static_cast<unsigned char>(g_pendingKey);
    g_pendingKey = -1;
  } else if (!ReadByte(byte)) {
    return -1;
  }
  if (byte != kEscape) return byte;
  if (!ByteWaiting(kEscapeWait)) return kEscape;  // the Esc key itself
  // A function or cursor key: ESC [ parameters final, ESC O letter, or ESC
  // and a key pressed with Alt. The Linux console sends F1 to F5 as ESC [ [ letter.
  if (!ReadByte(byte)) return 0;
  if (byte == '[') {
    bool first = true;
    while (ByteWaiting(kEscapeWait) && ReadByte(byte)) {
      if (byte >= 0x40 && byte <= 0x7E && !(first && byte == '[')) break;
      first = false;
    }
  } else if (byte == 'O') {
    if (ByteWaiting(kEscapeWait)) ReadByte(byte);
  }
  return 0;
}

// ---- Child programs -----------------------------------------------------------

void internal::BeforeChildProgram() {
  FlushConsole();
  if (g_screenFd >= 0) {
    ResetColours();
    FlushScreenBuffer();
  }
  g_childRunning = 1;
  g_lineUnfinished = 0;  // the child's output follows; its lines are its own
  RestoreMode();
  // Like system(): Ctrl-C is for the child; we judge it by its status.
  SetAction(SIGINT, SIG_IGN, 0, &g_savedInterrupt);
  SetAction(SIGQUIT, SIG_IGN, 0, &g_savedQuit);
}

void internal::AfterChildProgram() {
  sigaction(SIGINT, &g_savedInterrupt, nullptr);
  sigaction(SIGQUIT, &g_savedQuit, nullptr);
  g_childRunning = 0;
  if (g_keyboardFd >= 0 && !g_keyboardEnded) {
    g_keyboardActive = InForeground();
    if (g_keyboardActive) EnterMode();
  }
}

}  // namespace host
