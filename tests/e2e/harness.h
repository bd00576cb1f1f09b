// A small fixture library for running a built program (korvel, cmdscan) from tests:
// a throw-away directory with the files a case needs, a clean environment,
// captured output, and a pseudo-terminal for the console behaviour.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

/// True when the cases run the Windows programs (under Wine): their console
/// writes CR LF, and the cases that test what Windows does not have are
/// skipped with their reason (kNotOnWindows in harness.cpp).
#ifdef E2E_WINDOWS
inline constexpr bool kWindowsPrograms = true;
#else
inline constexpr bool kWindowsPrograms = false;
#endif

// ---- Directory contents --------------------------------------------------------

/// What one name in a case directory is: a regular file with its bytes, a
/// symbolic link (for instance to /dev/full), a directory or a named pipe.
struct Entry {
  enum class Kind { kFile, kSymlink, kDirectory, kFifo };
  Kind kind = Kind::kFile;
  std::string data;  // the bytes of a file, the target of a link

  Entry() = default;
  Entry(std::string bytes) : data(std::move(bytes)) {}
  Entry(const char* bytes) : data(bytes) {}
};

Entry Symlink(std::string target);
Entry Directory();
Entry Fifo();

/// Name (relative, "/" between directories) -> entry. Parent directories are
/// created as needed.
using Files = std::map<std::string, Entry>;

/// Relative path -> bytes of every regular file.
using FileMap = std::map<std::string, std::string>;

/// Variables set on top of the clean environment (PATH only).
using Env = std::map<std::string, std::string>;

/// A fresh directory made with mkdtemp and filled from `Files`. Removed on
/// destruction unless KEEP_E2E is set in the test's environment.
class Sandbox {
 public:
  explicit Sandbox(const Files& files);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  /// Every regular file below the directory (symlinks are not followed).
  FileMap RegularFiles() const;
  /// Every symbolic link below the directory -> its target.
  std::map<std::string, std::string> Links() const;

 private:
  std::string path_;
};

#ifdef READ_SHIM
/// The environment under which the regular file `name` (the last component
/// of its path) reads from the named pipe `fifo` instead: the test decides
/// when each line arrives and when the file ends. Only KORVEL's cases have it.
inline Env GatedReads(const std::string& name, const std::string& fifo) {
  return {{"LD_PRELOAD", READ_SHIM},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"KORVEL_SHIM_GATE", name + ":" + fifo}};
}

/// The environment under which the `nth` read of the file `name`, counted
/// over all its openings, fails with EIO.
inline Env FailingRead(const std::string& name, int nth) {
  return {{"LD_PRELOAD", READ_SHIM},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"KORVEL_SHIM_FAIL", name + ":" + std::to_string(nth)}};
}
#endif

// ---- Running the program ---------------------------------------------------------

/// How a child ended.
struct ExitStatus {
  bool exited = false;  // normal exit; `code` holds the status
  int code = -1;
  int signal = 0;          // the signal that ended it, when not exited
  bool timed_out = false;  // killed by the harness

  bool Is(int status) const { return exited && !timed_out && code == status; }
  std::string Describe() const;
};

struct Invocation {
  Files files{};
  std::vector<std::string> args{};  // without the program name
  Env env{};
  // The largest file the program may write (RLIMIT_FSIZE), so that a disk
  // fills up after so many bytes; 0 for no limit. SIGXFSZ keeps its default
  // action, which would end the program: it must ignore the signal itself,
  // so that a write past the limit fails as on a full disk.
  std::size_t file_size_limit = 0;
  // PtySession only: standard output into a pipe (as `korvel GAME | less`
  // has it) while standard input stays on the terminal; what the pipe
  // receives is added to output().
  bool output_to_pipe = false;
  // PtySession only: the program starts with SIGHUP ignored (as under
  // nohup), so that it lives on when the terminal hangs up.
  bool ignore_hangup = false;
  // PtySession only: standard error on the terminal too (as with
  // `cmdscan GAME >log`); what it writes is then in output(), not err().
  bool errors_to_terminal = false;
};

struct Outcome {
  ExitStatus status;
  std::string out;  // standard output (a pipe, so the program sees it redirected)
  std::string err;  // standard error
  FileMap files;    // the directory afterwards
  std::map<std::string, std::string> links;
};

/// The clean environment of every run: PATH, then `env` on top.
std::vector<std::string> CleanEnvironment(const Env& env);

/// Runs the program in a fresh directory: stdin from /dev/null, stdout and stderr
/// into pipes, no shell. Kills the program after `timeout`.
Outcome RunCase(const Invocation& invocation, std::chrono::milliseconds timeout = 20s);

/// As RunCase, in a directory the test has prepared itself (executable
/// scripts, say); the directory stays for the caller to look at. The
/// program starts with the signals `ignored` ignored, as a shell's
/// `trap '' SIGNAL` leaves them.
Outcome RunIn(const Sandbox& sandbox, const std::vector<std::string>& args, const Env& env,
              std::chrono::milliseconds timeout = 20s, const std::vector<int>& ignored = {});

/// Runs the program in `sandbox` with standard input, output and error
/// closed, as a careless caller may start it. Kills it after `timeout`.
ExitStatus RunWithStandardStreamsClosed(const Sandbox& sandbox,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout = 20s);

/// A signal's name for a test case's name: "Terminate" for SIGTERM, "HangUp",
/// "User1", "Alarm" ...
std::string SignalName(int signal);

// ---- Expected texts -------------------------------------------------------------------

/// The banner every run begins with, as standard output that is redirected
/// shows it.
inline const std::string kBanner =
    "\nThe Quendar Number Manager (KORVEL), Version 1.08.\n"
    "Symbolic labels for Quendar game sources.\n";

/// `text` written with plain line feeds as DOS text (CR LF), as the output
/// files hold it.
std::string Dos(const std::string& text);

/// `text` with every CR LF turned back into a line feed.
std::string UndoDosLineEnds(const std::string& text);

// ---- Assertions ---------------------------------------------------------------------

/// Control characters and bytes above 126 as escapes (\n, \r, \e, \x1a ...),
/// so that a failure shows exactly what was written.
std::string Escape(const std::string& bytes);

/// Equal bytes, or a failure with a line diff of the escaped texts.
::testing::AssertionResult SameBytes(const std::string& what, const std::string& expected,
                                     const std::string& actual);

/// The files afterwards are exactly `expected`.
::testing::AssertionResult SameFiles(const FileMap& expected, const FileMap& actual);

::testing::AssertionResult ExitedWith(const ExitStatus& status, int code);

/// Ended by itself (no signal, no timeout) with one of the program's statuses.
::testing::AssertionResult ExitedSanely(const ExitStatus& status);

// ---- Pseudo-terminal -------------------------------------------------------------------

/// The program with standard input and output on a pseudo-terminal that is its
/// controlling terminal (own session, foreground); standard error in a pipe.
/// The slave side stays open here as well, so the terminal mode can be read
/// after the program has gone. Every wait ends at its timeout; the program is
/// killed when it is still running at destruction.
class PtySession {
 public:
  explicit PtySession(const Invocation& invocation);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Reads what the program writes until `needle` has appeared (anywhere in
  /// the output so far) or the timeout passes. Returns whether it appeared.
  bool ReadUntil(const std::string& needle, std::chrono::milliseconds timeout = 5s);

  /// Types `keys` on the terminal.
  void Write(const std::string& keys);

  /// Waits for the end of the program, reading its output meanwhile; kills it
  /// on timeout. Then reads what is left on the terminal.
  ExitStatus WaitExit(std::chrono::milliseconds timeout = 10s);

  /// Sends a signal to the running program.
  void Signal(int signal);

  /// Hangs the terminal up: its master side is closed, as when the terminal
  /// window goes away. Nothing more is read from it.
  void HangUp();

  /// The terminal mode right now, and the one set before the program started.
  termios CurrentMode() const;
  const termios& InitialMode() const { return initial_mode_; }

  /// Empty when the current mode equals the initial one in the flags and the
  /// settings a keyboard mode touches; else a description of the difference.
  std::string ModeDifference() const;

  const std::string& output() const { return output_; }
  const std::string& err() const { return err_; }
  Sandbox& sandbox() { return sandbox_; }
  pid_t pid() const { return pid_; }

 private:
  void Pump(std::chrono::milliseconds wait);  // one round of reading

  Sandbox sandbox_;
  int master_ = -1;
  int slave_ = -1;
  int err_fd_ = -1;
  int out_fd_ = -1;  // the pipe of standard output, when it is not the terminal
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  termios initial_mode_{};
  std::string output_;
  std::string err_;
};

/// The writing end of a named pipe that the program reads as its input, so
/// that a test decides when each line arrives and when the input ends.
class PipeWriter {
 public:
  /// Opens `path` for writing, which succeeds once the program has opened it
  /// to read (within 5 s).
  explicit PipeWriter(const std::string& path);
  ~PipeWriter() { End(); }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  bool opened() const { return fd_ >= 0; }
  void Feed(const std::string& bytes);
  /// Closes the pipe: the program sees the end of its input.
  void End();

 private:
  int fd_ = -1;
};

/// The display state that SGR sequences have set up to a point of the output.
struct SgrState {
  int foreground = -1;  // -1 default; 0..7 normal, 8..15 bright, 256+ extended
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool blink = false;

  bool operator==(const SgrState&) const = default;
  std::string Describe() const;
};

/// The state in force at byte `position` of `output`, from every SGR sequence
/// (ESC [ ... m) before it.
SgrState SgrStateAt(const std::string& output, std::size_t position);

/// The parameter lists of all SGR sequences in `output` (an empty parameter
/// counts as 0).
std::vector<std::vector<int>> SgrSequences(const std::string& output);

/// What a terminal shows of `output`, row by row, trailing blanks removed: CR
/// to the first column, LF to the next row, BS one column left, ESC[K clears
/// to the end of the row; other escape sequences change no character.
std::vector<std::string> RenderedRows(const std::string& output);

/// The parameters in `output` that select a foreground or background colour
/// (30-38, 40-48, 90-97, 100-107; the arguments of 38 and 48 are skipped).
std::vector<int> ColourCodes(const std::string& output);

}  // namespace e2e
