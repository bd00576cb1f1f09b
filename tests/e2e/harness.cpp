/*
 * Runs the program named by PROGRAM_UNDER_TEST as a child process in a temporary folder and turns
 * what it did into strings, statuses and file maps for tests to compare. A plain case fills a
 * Sandbox, forks, collects both output streams under a deadline, waits for the end and then reads
 * the files left behind. PtySession puts the child on a pseudo-terminal and keeps it running
 * between calls, so that a test can type, send signals and wait for text. Other helpers describe
 * differences in escaped form and interpret colour sequences in captured output. A listener skips
 * tests that do not apply.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef PROGRAM_UNDER_TEST
#error "PROGRAM_UNDER_TEST must name the program the cases run"
#endif

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The message includes errno, so call this straight after the failing call. The abort ends the
// whole test program, not just the current test.
[[noreturn]] void Die(const std::string& what) {
  // A harness that cannot set up a case must not pretend the case passed.
  std::fprintf(stderr, "e2e harness: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

// Without this flag, a program started while another session is open would inherit that session's
// descriptors, and a pipe's reader would not see its end until that program had closed them too.
void SetCloseOnExec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// ReadAvailable reads until nothing is left, so on a blocking descriptor it would hang once the
// waiting data had been taken.
void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void MakePipe(int fds[2]) {
  if (pipe(fds) != 0) Die("pipe");
  SetCloseOnExec(fds[0]);
  SetCloseOnExec(fds[1]);
}

// argv and envp are built before fork: the child only calls async-signal-safe
// functions.
struct CStrings {
  // The pointers refer to the strings in this object's own storage. Do not change the strings
  // after construction or copy the object, because the copy would still point into the first one.
  explicit CStrings(const std::vector<std::string>& strings) : storage(strings) {
    for (auto& s : storage) pointers.push_back(s.data());
    // execve finds the end of both argv and envp by this null pointer.
    pointers.push_back(nullptr);
  }
  char* const* get() { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// The program's path comes first, as argv[0], and the callers also pass that same string to execve
// as the file to run.
std::vector<std::string> ProgramArguments(const std::vector<std::string>& args) {
  std::vector<std::string> argv{PROGRAM_UNDER_TEST};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Appends what can be read from `fd` now. Returns false at end of file (or an
// error that will not go away), true otherwise.
bool ReadAvailable(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // A signal that interrupts the read says nothing about the stream, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    // Everything available has been taken, but the writer still has its end open, so the caller
    // should poll again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// A raw status that is neither a normal exit nor a death by signal leaves the result at its
// defaults, which Describe words as "not ended".
ExitStatus FromWaitStatus(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Waits for `pid` until `deadline`; kills it (and its process group when it
// leads one) once the deadline has passed.
ExitStatus WaitUntil(pid_t pid, Clock::time_point deadline, bool group) {
  int raw = 0;
  for (;;) {
    // The child is checked before the clock, so a program that has already ended is not counted as
    // timed out, even when the caller arrives here after the deadline.
    pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return FromWaitStatus(raw);
    if (r < 0 && errno != EINTR) Die("waitpid");
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  // The group is killed first to take any children of the program along. The single kill after it
  // still reaches a child that has not yet become a group leader.
  if (group) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // This wait may block, because SIGKILL cannot be caught or ignored. It also reaps the child, so
  // no zombie is left behind.
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  ExitStatus status = FromWaitStatus(raw);
  status.timed_out = true;
  return status;
}

// Zero is the lowest result, because poll takes a negative timeout to mean that it should wait
// without limit.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Cases that do not apply to the Windows programs -----------------------------

// Each is a test name ("Suite.Test/Case", `*` for any text) and the reason.
// They test something Windows does not have, or something that the host
// rules set differently there; the second kind has its Windows expectation
// in tests/e2e/windows_test.cpp.
struct NotOnWindows {
  const char* pattern;
  const char* reason;
};

constexpr char kNamedPipes[] =
    "a named pipe: Wine opens one without waiting for a writer and reads its end at once";
constexpr char kGatedReads[] =
    "the file is fed line by line through a preloaded library that holds back the POSIX "
    "reads of the file, and Wine's reads of it do not pass the gate as the program's would (the "
    "run waits before its first line); tests/e2e/windows_test.cpp has the cancel prompt on a real "
    "run";
constexpr char kCountedReads[] =
    "a preloaded library fails the n-th POSIX read of the file, and Wine answers a read at the end "
    "of a file without one, so the failing read never comes; the other read errors pass";
constexpr char kEndOfInputKey[] =
    "Ctrl-D is the POSIX terminal's end of input; on the Windows console it is a key like any "
    "other";
constexpr char kFileSizeLimit[] =
    "a POSIX file-size limit (RLIMIT_FSIZE): Windows has none, and Wine's process is ended by "
    "SIGXFSZ, which the POSIX host ignores";
constexpr char kSignals[] = "POSIX signals: Windows has none to send or to be ended by";
constexpr char kTerminalModes[] =
    "POSIX terminal modes: the console has its own, which Wine maps onto the terminal";
constexpr char kWineRendering[] =
    "the escape sequences on the terminal are Wine's drawing of the console, not the "
    "program's; tests/e2e/windows_test.cpp checks what the console shows";
constexpr char kConsoleAttributes[] =
    "the console shows the PC attributes as they are (grey and white when monochrome), not in "
    "the terminal's own colours or as plain text; tests/e2e/windows_test.cpp checks them";
constexpr char kExecuteBits[] =
    "execute bits: Windows has none, so a file found by the name rules is started or fails to";
constexpr char kBatchFiles[] =
    "Windows runs a VALTOR.BAT found after VALTOR.EXE, through cmd.exe; tools_test.cpp has those "
    "cases";
constexpr char kUnsetTerm[] =
    "an unset TERM is the rule on Windows and means colour; tests/e2e/windows_test.cpp has that "
    "case";

constexpr char kClosedDescriptors[] =
    "closed standard streams are POSIX descriptors: started so, the Wine loader itself runs with "
    "them closed before the program has handles of its own, and the exit status it hands back "
    "was once 0 under parallel load; the program's own handles are never reused for its files";

constexpr char kPreloadedSeeks[] =
    "the preloaded hook changes a file at a POSIX program's rewind; the Windows program's seek "
    "is Wine's own";

constexpr char kLinkOwners[] =
    "the owners of symbolic links in a shared sticky folder: a POSIX rule, which Windows has "
    "not";

// A pattern has to cover the whole test name. Parameterized tests start with their instantiation
// name, as in "Cmdscan/FullDisk.*", while plain ones start with the suite, as in
// "Cmdscan.EndingSignalsLeaveTheTerminalAsItWas". An entry that matches no test is not reported,
// so renaming a test means changing its entry here too.
constexpr NotOnWindows kNotOnWindows[] = {
    // KORVEL
    {"Changed/Safety.*", kPreloadedSeeks},
    {"SafetyOutput.LinkOfAThirdUserInASharedFolderIsRefused", kLinkOwners},
    {"Korvel/InputOnTerminal.*_C", kWineRendering},
    {"Korvel/InputOnTerminal.*/Fast_Utf8", kWineRendering},
    {"ToolsSequenceWhole.ChildExitsJudgedWhenTheCallerIgnoresThem", kSignals},
    {"SafetyOutput.PipeWithoutReaderIsRefused", kNamedPipes},
    {"SafetyConsole.ClosedStandardStreamsStayOutOfTheFiles", kClosedDescriptors},
    {"Source/SourceTerminalCancel.*", kGatedReads},
    {"Source/SourceTerminalGoOn.*", kGatedReads},
    {"SourceTerminalCancelWhileWriting.*", kGatedReads},
    {"SourceTerminalHangUp.*", kGatedReads},
    {"SourceTerminalNoKeys.*", kEndOfInputKey},
    {"OutputFilesLarge.FileSizeLimitKeepsTheLastGoodRun", kFileSizeLimit},
    {"Source/SourceFault.Runs/source_fails_where_its_end_would_be", kCountedReads},
    {"Source/SourceFault.Runs/source_fails_in_the_output_pass_and_no_compiler_starts",
     kCountedReads},
    {"Korvel/ModeRestoredAfterSignal.*/User1", kSignals},
    {"Source/SourceTerminalSignalWhileWriting.*", kSignals},
    {"Tools/ToolsSignalled.*", kSignals},
    {"Tools/ToolsSequence.*/CompilerKilledBySignal", kSignals},
    {"Tools/ToolsSequence.*/RunnerKilledBySignal", kSignals},
    {"Tools/ToolsSequence.*/CompilerEndedByCtrlBreak", kSignals},
    {"ToolsOnTerminal.*", kTerminalModes},
    {"Korvel/MonochromeTerminal.*", kWineRendering},
    {"Korvel/PlainTerminal.*", kConsoleAttributes},
    {"Terminal.ThemeColoursLeftToTheTerminal", kConsoleAttributes},
    {"Terminal.RunningCountsLeaveTheScreenClean", kWineRendering},
    {"Tools/ToolsSearch.*/CaseMatchWithoutExecuteBitPassedOver", kExecuteBits},
    {"Tools/ToolsSearch.*/NoExecuteBitIsPassedOver", kExecuteBits},
    {"Tools/ToolsSearch.*/OnlyFilesWithoutExecuteBit", kExecuteBits},
    {"Tools/ToolsSearch.*/OtherExtensionsNotTried", kBatchFiles},
    {"Korvel/Startup.Run/ansi_usage_mono_without_term", kUnsetTerm},
    {"Korvel/Startup.Run/ansi_warning_and_error_mono", kUnsetTerm},
    // CMDSCAN
    {"Cmdscan/Interrupt.*", kNamedPipes},
    {"Cmdscan.EndingSignalsLeaveTheTerminalAsItWas", kSignals},
    {"Cmdscan.TerminalShowsInputInCaretForm", kWineRendering},
    {"Cmdscan/FullDisk.*", kFileSizeLimit},
};

bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  // The star first stands for nothing and then takes in one more character at a time until the
  // rest of the pattern fits. In "Korvel/InputOnTerminal.*_C" it has to stretch until exactly "_C"
  // remains, so a name that goes on after "_C" does not match.
  if (*pattern == '*')
    return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  // At the end of the name this comparison fails against any remaining pattern character, so the
  // recursion never reads past the terminating NUL.
  return *name == *pattern && Matches(pattern + 1, name + 1);
}

// The cases that fill a disk with /dev/full, which not every system has
// (macOS has none).
constexpr const char* kNeedFullDevice[] = {
    "Output/OutputFiles.Run/*OnFullDisk",
    "OutputFilesLarge.FullDiskNoticedWhileWriting",
    "Cmdscan/Failures.ReportAndFiles/disk_full",
    "Runs/Safety.NothingTheAuthorWroteIsLost/fatal_stop_keeps_the_last_good_outputs",
};

// Skips tests from one central place, so the tests themselves need no platform checks. A skip
// raised at the start of a test keeps its body from running.
class CasesThatDoNotApply : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (const NotOnWindows& c : kNotOnWindows) {
      if (kWindowsPrograms && Matches(c.pattern, name.c_str())) {
        // GTEST_SKIP returns from this method, so the first matching entry supplies the reason
        // that is shown.
        GTEST_SKIP() << "not for the Windows programs: " << c.reason;
      }
    }
    // The device is looked up once, at the first test that gets this far, and the answer serves
    // for the rest of the run.
    static const bool fullDevice = access("/dev/full", W_OK) == 0;
    for (const char* pattern : kNeedFullDevice) {
      if (!fullDevice && Matches(pattern, name.c_str())) {
        GTEST_SKIP() << "this system has no /dev/full to fill a disk with";
      }
    }
  }
};

// The initializer runs for its side effect: it registers the listener during static
// initialization, before the tests start. GoogleTest takes ownership of the listener and deletes
// it.
[[maybe_unused]] const bool kCasesThatDoNotApplyListened = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CasesThatDoNotApply);
  return true;
}();

}  // namespace

// ---- Directory contents --------------------------------------------------------

Entry Symlink(std::string target) {
  // For a link, the entry's data holds the target text instead of file contents. The target may
  // lie outside the sandbox, as /dev/full does, and a relative one is resolved from the folder the
  // link is in.
  Entry e(std::move(target));
  e.kind = Entry::Kind::kSymlink;
  return e;
}

Entry Directory() {
  Entry e;
  e.kind = Entry::Kind::kDirectory;
  return e;
}

Entry Fifo() {
  Entry e;
  e.kind = Entry::Kind::kFifo;
  return e;
}

Sandbox::Sandbox(const Files& files) {
  std::string pattern = (fs::temp_directory_path() / "korvel-e2e-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the real folder name is known only after
  // the call.
  if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp");
  path_ = pattern;
  for (const auto& [name, entry] : files) {
    fs::path where = fs::path(path_) / name;
    // Names may contain slashes; the folders they need are made here.
    fs::create_directories(where.parent_path());
    switch (entry.kind) {
      case Entry::Kind::kFile: {
        std::ofstream out(where, std::ios::binary);
        out.write(entry.data.data(), static_cast<std::streamsize>(entry.data.size()));
        if (!out) Die("writing " + where.string());
        break;
      }
      case Entry::Kind::kSymlink:
        // The target need not exist, so a case can set up a dangling link.
        if (symlink(entry.data.c_str(), where.c_str()) != 0) Die("symlink " + where.string());
        break;
      case Entry::Kind::kDirectory:
        fs::create_directories(where);
        break;
      case Entry::Kind::kFifo:
        if (mkfifo(where.c_str(), 0644) != 0) Die("mkfifo " + where.string());
        break;
    }
  }
}

Sandbox::~Sandbox() {
  // Setting KEEP_E2E to any text that is not empty leaves the folder in place and prints its path,
  // for looking at a failed case by hand.
  const char* keep = std::getenv("KEEP_E2E");
  if (keep != nullptr && *keep != '\0') {
    std::fprintf(stderr, "e2e: kept %s\n", path_.c_str());
    return;
  }
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

FileMap Sandbox::RegularFiles() const {
  FileMap files;
  for (const auto& item : fs::recursive_directory_iterator(path_)) {
    // The link test has to come first, because is_regular_file follows links and would accept a
    // link to a file. Folders and named pipes are left out as well; opening a pipe that has no
    // writer would block the harness.
    if (item.is_symlink() || !item.is_regular_file()) continue;
    // Keys are relative to the sandbox and use forward slashes, so expected maps can be written
    // the same way everywhere.
    files[item.path().lexically_relative(path_).generic_string()] = ReadWholeFile(item.path());
  }
  return files;
}

std::map<std::string, std::string> Sandbox::Links() const {
  std::map<std::string, std::string> links;
  for (const auto& item : fs::recursive_directory_iterator(path_)) {
    if (!item.is_symlink()) continue;
    // The target is recorded as it is stored in the link, without being resolved.
    links[item.path().lexically_relative(path_).generic_string()] = fs::read_symlink(item.path());
  }
  return links;
}

// ---- Running the program ---------------------------------------------------------

std::string ExitStatus::Describe() const {
  std::ostringstream text;
  // A timeout is named first and the way the process ended follows, since WaitUntil kills it: the
  // text then reads "killed after a timeout, ended by signal 9" with the signal's name.
  if (timed_out) text << "killed after a timeout, ";
  if (exited) {
    text << "exit status " << code;
  } else if (signal != 0) {
    text << "ended by signal " << signal << " (" << strsignal(signal) << ")";
  } else {
    text << "not ended";
  }
  return text.str();
}

std::vector<std::string> CleanEnvironment(const Env& env) {
  std::map<std::string, std::string> all;
  const char* path = std::getenv("PATH");
  // Only PATH is taken over from the test run. Variables such as TERM and LANG are unset unless
  // the case sets them, so results do not depend on the developer's shell.
  all["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The case's own values go in last, so a case can replace PATH too.
  for (const auto& [name, value] : env) all[name] = value;
  std::vector<std::string> strings;
  for (const auto& [name, value] : all) strings.push_back(name + "=" + value);
  return strings;
}

namespace {

// Declared ahead because RunCase and RunIn call it before its definition further down.
Outcome RunWithLimit(const Sandbox& sandbox, const std::vector<std::string>& args, const Env& env,
                     std::chrono::milliseconds timeout, std::size_t fileSizeLimit,
                     const std::vector<int>& ignored);

}  // namespace

std::string SignalName(int signal) {
  // The names consist of letters and digits only, so they can be used in the names of
  // parameterized GoogleTest cases.
  switch (signal) {
    case SIGINT:
      return "Interrupt";
    case SIGTERM:
      return "Terminate";
    case SIGHUP:
      return "HangUp";
    case SIGUSR1:
      return "User1";
    case SIGALRM:
      return "Alarm";
    case SIGXCPU:
      return "CpuTimeLimit";
    default:
      return "Signal" + std::to_string(signal);
  }
}

Outcome RunCase(const Invocation& invocation, std::chrono::milliseconds timeout) {
  // The folder lives only as long as this call. The Outcome holds copies of the file contents, so
  // it stays usable afterwards.
  Sandbox sandbox(invocation.files);
  return RunWithLimit(sandbox, invocation.args, invocation.env, timeout, invocation.file_size_limit,
                      {});
}

Outcome RunIn(const Sandbox& sandbox, const std::vector<std::string>& args, const Env& env,
              std::chrono::milliseconds timeout, const std::vector<int>& ignored) {
  // A limit of 0 means that no file-size limit is set.
  return RunWithLimit(sandbox, args, env, timeout, 0, ignored);
}

namespace {

Outcome RunWithLimit(const Sandbox& sandbox, const std::vector<std::string>& args, const Env& env,
                     std::chrono::milliseconds timeout, std::size_t fileSizeLimit,
                     const std::vector<int>& ignored) {
  CStrings argv(ProgramArguments(args));
  CStrings envp(CleanEnvironment(env));
  int out_pipe[2];
  int err_pipe[2];
  MakePipe(out_pipe);
  MakePipe(err_pipe);
  // One deadline covers both the reading and the wait after it, so a case cannot use up the
  // timeout twice.
  const Clock::time_point deadline = Clock::now() + timeout;

  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    // Standard input is /dev/null, so a program that reads it meets the end of input at once
    // instead of waiting for the developer's keyboard.
    int null = open("/dev/null", O_RDONLY);
    // Status 126 marks a failed setup in the child and 127 a failed execve. _exit leaves out the
    // cleanup of the copied test process, which would otherwise flush its buffered output a second
    // time.
    if (chdir(sandbox.path().c_str()) != 0 || null < 0) _exit(126);
    dup2(null, STDIN_FILENO);
    // dup2 clears close-on-exec on the new descriptor, so the standard streams survive execve
    // while the original pipe ends are closed by it.
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (fileSizeLimit > 0) {
      // SIGXFSZ keeps its default action: the program ignores it itself.
      const rlimit limit = {fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Ignored signals stay ignored across execve, so the program starts as if its caller had
    // ignored them.
    for (int ignore : ignored) signal(ignore, SIG_IGN);
    execve(argv.storage[0].c_str(), argv.get(), envp.get());
    _exit(127);
  }
  // The parent has to give up its copies of the write ends, or the pipes would never report their
  // end and the loop below would run until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  SetNonBlocking(out_pipe[0]);
  SetNonBlocking(err_pipe[0]);

  Outcome outcome;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0 && Clock::now() < deadline) {
    // Both pipes are read together, because a program that fills one while the harness waits on
    // the other would block. Each wait is capped at 100 ms so that the loop looks at the deadline
    // regularly.
    int ready = poll(fds, 2, std::min(MillisecondsLeft(deadline), 100));
    if (ready < 0 && errno != EINTR) Die("poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!ReadAvailable(fds[i].fd, *sinks[i])) {
        close(fds[i].fd);
        // poll passes over negative descriptors, so a finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // The child may have closed its output and still be running, so its end is awaited separately.
  // It was not made a group leader, hence the false.
  outcome.status = WaitUntil(pid, deadline, false);
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (kWindowsPrograms) {
    // The console of a Windows program ends its lines with CR LF.
    outcome.out = UndoDosLineEnds(outcome.out);
    outcome.err = UndoDosLineEnds(outcome.err);
  }
  // The folder is read only after the program has ended, when it can no longer change its files.
  outcome.files = sandbox.RegularFiles();
  outcome.links = sandbox.Links();
  return outcome;
}

}  // namespace

ExitStatus RunWithStandardStreamsClosed(const Sandbox& sandbox,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout) {
  CStrings argv(ProgramArguments(args));
  CStrings envp(CleanEnvironment({}));
  const Clock::time_point deadline = Clock::now() + timeout;
  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    if (chdir(sandbox.path().c_str()) != 0) _exit(126);
    // With 0, 1 and 2 free, the files the program opens would receive these numbers. Nothing is
    // captured here, so a caller can judge only the status and the files in the sandbox.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    execve(argv.storage[0].c_str(), argv.get(), envp.get());
    _exit(127);
  }
  return WaitUntil(pid, deadline, false);
}

// ---- Expected texts -------------------------------------------------------------------

std::string UndoDosLineEnds(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped. A lone CR stays, and CR CR LF becomes CR LF.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    bytes += text[i];
  }
  return bytes;
}

std::string Dos(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    // Each LF gets a CR in front of it, even where one is already there, so pass text with plain
    // LF line ends.
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// ---- Assertions ---------------------------------------------------------------------

std::string Escape(const std::string& bytes) {
  std::string text;
  // The bytes are taken as unsigned, so 0x90 is printed as \x90 and not as a negative number
  // widened to more digits.
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case 0x1b:
        text += "\\e";
        break;
      case '\\':
        // The backslash is doubled so that text which already looks like an escape can be told
        // apart from an escaped byte.
        text += "\\\\";
        break;
      default:
        if (c < 0x20 || c > 0x7e) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          text += hex;
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  return text;
}

namespace {

// Lines as the program wrote them, each keeping its line feed.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without an LF is kept as it is, so "a\nb" gives "a\n" and "b", and a missing
    // final line feed shows up in the diff.
    end = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A plain longest-common-subsequence diff; the texts compared here are short.
std::string LineDiff(const std::string& expected, const std::string& actual) {
  const auto a = SplitLines(expected);
  const auto b = SplitLines(actual);
  std::ostringstream text;
  // The table below grows with the product of both line counts: at 3000 lines each it takes about
  // 36 MB with four-byte integers. Longer texts are printed whole instead.
  if (a.size() > 3000 || b.size() > 3000) {
    text << "expected: " << Escape(expected) << "\nactual:   " << Escape(actual) << "\n";
    return text.str();
  }
  // common[i][j] is the number of lines that the rest of a from i and the rest of b from j have in
  // common. The extra row and column stay zero and stand for an empty rest.
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  // Filling goes from the end backwards because each cell needs its neighbours below and to the
  // right.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  // The walk goes forward and takes the step that keeps more common lines, with removals first on
  // a tie. For expected x, y and actual y, dropping x keeps one common line and adding y keeps
  // none, so x is shown as removed and y as common.
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      text << "    " << Escape(a[i++]) << "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      text << "  - " << Escape(a[i++]) << "\n";
    } else {
      text << "  + " << Escape(b[j++]) << "\n";
    }
  }
  return text.str();
}

}  // namespace

::testing::AssertionResult SameBytes(const std::string& what, const std::string& expected,
                                     const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // When one text is the beginning of the other, the position stops at the end of the shorter one.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t line = static_cast<std::size_t>(
      std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  return ::testing::AssertionFailure()
         << what << " differs at byte " << at << " (line " << line + 1 << "; expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n"
         << "  (- expected, + actual)\n"
         << LineDiff(expected, actual);
}

::testing::AssertionResult SameFiles(const FileMap& expected, const FileMap& actual) {
  // All differences are gathered before the result is given, so one failure shows every file that
  // is wrong.
  std::ostringstream problems;
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      problems << "missing file " << name << "\n";
    } else if (auto same = SameBytes("file " + name, bytes, found->second); !same) {
      problems << same.message() << "\n";
    }
  }
  for (const auto& [name, bytes] : actual) {
    // The first loop has compared the files found on both sides, so only the extra ones are left.
    // At most 200 bytes of each are shown.
    if (expected.count(name) == 0) {
      problems << "unexpected file " << name << " (" << bytes.size()
               << " bytes): " << Escape(bytes.substr(0, 200)) << "\n";
    }
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems.str();
}

::testing::AssertionResult ExitedWith(const ExitStatus& status, int code) {
  if (status.Is(code)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected exit status " << code << ", got " << status.Describe();
}

::testing::AssertionResult ExitedSanely(const ExitStatus& status) {
  const bool known =
      status.code <= 3 || status.code == 99 || (status.code >= 10 && status.code <= 26);
  // The code alone is not enough, because FromWaitStatus does not set it for a process that was
  // ended by a signal.
  if (status.exited && !status.timed_out && known) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected an orderly end with one of the program's statuses, got " << status.Describe();
}

// ---- Pseudo-terminal -------------------------------------------------------------------

PtySession::PtySession(const Invocation& invocation) : sandbox_(invocation.files) {
  // O_NOCTTY keeps the terminal from becoming the test runner's own controlling terminal. grantpt
  // and unlockpt have to come before the other side can be opened.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) Die("posix_openpt");
  SetCloseOnExec(master_);
  const char* name = ptsname(master_);
  if (name == nullptr) Die("ptsname");
  // The harness keeps its own descriptor for the program's side, so that the terminal and its mode
  // outlive the program and ModeDifference can look at them after its end.
  slave_ = open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) Die(std::string("open ") + name);
  SetCloseOnExec(slave_);

  // A terminal as an interactive shell leaves it: line editing and echo on,
  // output post-processing on, a PC-sized window.
  termios mode{};
  if (tcgetattr(slave_, &mode) != 0) Die("tcgetattr");
  mode.c_lflag |= ICANON | ECHO | ISIG;
  mode.c_oflag |= OPOST;
  if (tcsetattr(slave_, TCSANOW, &mode) != 0) Die("tcsetattr");
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(slave_, TIOCSWINSZ, &size);
  // The mode is read back after it was set, so the later comparison starts from what the terminal
  // really took over.
  tcgetattr(slave_, &initial_mode_);

  CStrings argv(ProgramArguments(invocation.args));
  CStrings envp(CleanEnvironment(invocation.env));
  int err_pipe[2];
  MakePipe(err_pipe);
  int out_pipe[2] = {-1, -1};
  if (invocation.output_to_pipe) MakePipe(out_pipe);

  pid_ = fork();
  if (pid_ < 0) Die("fork");
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // has to come before TIOCSCTTY. It also makes the child the leader of its own group, which the
    // group kills rely on.
    if (setsid() < 0) _exit(126);
    if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
    if (chdir(sandbox_.path().c_str()) != 0) _exit(126);
    dup2(slave_, STDIN_FILENO);
    // With output_to_pipe only standard output leaves the terminal; standard input stays on it, so
    // keys can still be typed.
    dup2(invocation.output_to_pipe ? out_pipe[1] : slave_, STDOUT_FILENO);
    if (invocation.ignore_hangup) signal(SIGHUP, SIG_IGN);
    dup2(invocation.errors_to_terminal ? slave_ : err_pipe[1], STDERR_FILENO);
    execve(argv.storage[0].c_str(), argv.get(), envp.get());
    _exit(127);
  }
  // As in RunWithLimit, the parent's write end must be closed for the end of the stream to be
  // seen.
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  SetNonBlocking(err_fd_);
  if (invocation.output_to_pipe) {
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];
    SetNonBlocking(out_fd_);
  }
  SetNonBlocking(master_);
}

PtySession::~PtySession() {
  // After reaping, the process number may belong to another process, so only a child that has not
  // been waited for is killed.
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  if (err_fd_ >= 0) close(err_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtySession::Pump(std::chrono::milliseconds wait) {
  // A descriptor of -1 is left out by poll.
  pollfd fds[3] = {{master_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {out_fd_, POLLIN, 0}};
  int ready = poll(fds, 3, static_cast<int>(wait.count()));
  if (ready <= 0) return;
  // The result is not used here, because the terminal stays open until HangUp or the destructor
  // closes it.
  if (fds[0].revents != 0) ReadAvailable(master_, output_);
  if (err_fd_ >= 0 && fds[1].revents != 0 && !ReadAvailable(err_fd_, err_)) {
    // A pipe at its end would make poll return at once each time, so it is closed and then left
    // out.
    close(err_fd_);
    err_fd_ = -1;
  }
  // Piped standard output is added to the same text as the terminal output, so ReadUntil and
  // output() work in both setups.
  if (out_fd_ >= 0 && fds[2].revents != 0 && !ReadAvailable(out_fd_, output_)) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

bool PtySession::ReadUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // The whole output since the start is searched, so text that arrived before the call counts at
    // once. The search comes before the clock, so what the last Pump brought in is still
    // considered.
    if (output_.find(needle) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    Pump(std::min<std::chrono::milliseconds>(
        20ms, std::chrono::milliseconds(MillisecondsLeft(deadline))));
  }
}

void PtySession::Write(const std::string& keys) {
  std::size_t done = 0;
  const Clock::time_point deadline = Clock::now() + 5s;
  while (done < keys.size() && Clock::now() < deadline) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      // The terminal may take only part of the keys at a time, so writing goes on from the first
      // byte not yet accepted.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    } else {
      Pump(10ms);  // the program is not reading: make room on our side
    }
  }
}

ExitStatus PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // A second call finds the child already reaped, skips this loop and returns the stored status.
  while (!reaped_) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = FromWaitStatus(raw);
      reaped_ = true;
      break;
    }
    if (Clock::now() >= deadline) {
      status_ = WaitUntil(pid_, deadline, true);
      reaped_ = true;
      break;
    }
    // Output has to be read while waiting, because a program whose terminal or pipe is full would
    // block in its write and never end.
    Pump(10ms);
  }
  // What the program wrote last may still be on its way through the terminal.
  for (int quiet = 0; quiet < 3;) {
    const std::size_t before = output_.size() + err_.size();
    Pump(30ms);
    // Three rounds in a row without a new byte end the reading, and any new byte starts the count
    // again.
    quiet = output_.size() + err_.size() == before ? quiet + 1 : 0;
  }
  return status_;
}

void PtySession::Signal(int signal) {
  // The signal goes to the program alone, not to its group, and is not sent after reaping, when
  // the number may have been given to another process.
  if (!reaped_) kill(pid_, signal);
}

void PtySession::HangUp() {
  // Closing the master side hangs up the terminal, and the kernel tells the session leader with
  // SIGHUP.
  if (master_ >= 0) close(master_);
  // With -1, Pump leaves the terminal out, Write stops at its first attempt and the destructor
  // does not close the descriptor twice.
  master_ = -1;
}

termios PtySession::CurrentMode() const {
  termios mode{};
  if (tcgetattr(slave_, &mode) != 0) tcgetattr(master_, &mode);
  return mode;
}

std::string PtySession::ModeDifference() const {
  // An empty result means that the mode is the one recorded before the program started, and this
  // is what the tests compare with.
  const termios now = CurrentMode();
  std::ostringstream text;
  auto flags = [&](const char* name, tcflag_t before, tcflag_t after) {
    if (before != after) {
      // The stream is set back to decimal because the control characters further down are printed
      // through it as well.
      text << name << " 0x" << std::hex << before << " -> 0x" << after << std::dec << "; ";
    }
  };
  flags("c_iflag", initial_mode_.c_iflag, now.c_iflag);
  flags("c_oflag", initial_mode_.c_oflag, now.c_oflag);
  flags("c_cflag", initial_mode_.c_cflag, now.c_cflag);
  flags("c_lflag", initial_mode_.c_lflag, now.c_lflag);
  // Line editing and echo are also spelled out by name when they were left off, since a
  // hexadecimal flag word is hard to read in a failure message.
  if ((initial_mode_.c_lflag & ICANON) && !(now.c_lflag & ICANON)) text << "ICANON off; ";
  if ((initial_mode_.c_lflag & ECHO) && !(now.c_lflag & ECHO)) text << "ECHO off; ";
  for (int i = 0; i < NCCS; ++i) {
    if (initial_mode_.c_cc[i] != now.c_cc[i]) {
      // The values are converted to int because cc_t is a character type and would otherwise be
      // printed as a raw control byte.
      text << "c_cc[" << i << "] " << int{initial_mode_.c_cc[i]} << " -> " << int{now.c_cc[i]}
           << "; ";
    }
  }
  return text.str();
}

// ---- SGR sequences --------------------------------------------------------------------------

namespace {

// Calls `visit(parameters, end)` for each SGR sequence, `end` being the
// position just behind it.
template <typename Visit>
void ForEachSgr(const std::string& output, std::size_t limit, Visit visit) {
  std::size_t at = 0;
  // Sequences that begin at or after the limit are not looked at.
  while ((at = output.find("\x1b[", at)) != std::string::npos && at < limit) {
    std::size_t end = at + 2;
    while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7e)) ++end;
    // A sequence cut off by the end of the output has no final byte, so there is nothing left to
    // visit.
    if (end >= output.size()) return;
    // Only sequences that end in m set colours and attributes. One that is still incomplete at the
    // limit has not taken effect there and is passed over.
    if (output[end] == 'm' && end < limit) {
      std::vector<int> parameters;
      std::string field;
      // The loop includes the final m, which closes the last field. An empty field counts as 0, so
      // "\x1b[1;31m" gives 1 and 31, and "\x1b[m" gives a single 0, the reset.
      for (std::size_t i = at + 2; i <= end; ++i) {
        char c = output[i];
        if (c == ';' || c == ':' || i == end) {
          parameters.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
          field.clear();
        } else {
          field += c;
        }
      }
      visit(parameters);
    }
    at = end + 1;
  }
}

// The number of arguments that follow an extended colour selector (38, 48).
std::size_t ExtendedArguments(const std::vector<int>& p, std::size_t i) {
  // In 38;5;n two numbers follow the selector, in 38;2;r;g;b four. With an unknown form only the
  // next number is skipped, and a selector at the end has nothing to skip.
  if (i + 1 >= p.size()) return 0;
  if (p[i + 1] == 5) return 2;
  if (p[i + 1] == 2) return 4;
  return 1;
}

}  // namespace

std::string SgrState::Describe() const {
  std::ostringstream text;
  text << "foreground " << foreground << ", background " << background;
  if (bold) text << ", bold";
  if (underline) text << ", underline";
  if (blink) text << ", blink";
  return text.str();
}

std::vector<std::string> RenderedRows(const std::string& output) {
  std::vector<std::string> rows(1);
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = output.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      // An escape sequence without a known final letter ends the rendering, and the rows built so
      // far are kept.
      if (end == std::string::npos) break;
      // An erase-line sequence cuts the row at the current column, whatever its parameter says.
      if (output[end] == 'K' && rows[row].size() > column) rows[row].resize(column);
      // Other sequences are stepped over without effect, so colour changes take up no columns and
      // cursor movements do not move the position.
      i = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // A line feed moves down but keeps the column; only a carriage return goes back to the left
      // edge.
      rows.resize(std::max(rows.size(), ++row + 1));
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      // Text written beyond the end of a row is padded with spaces, and text within it overwrites.
      // "10%\r20%" therefore renders as "20%", just as a running count looks on the screen.
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  // For a row of blanks the search returns npos, and adding one wraps it to 0, so the row becomes
  // empty.
  for (std::string& text : rows) text.erase(text.find_last_not_of(' ') + 1);
  return rows;
}

SgrState SgrStateAt(const std::string& output, std::size_t position) {
  SgrState state;
  // The sequences are replayed from the start of the output, because each one changes only some of
  // the settings and the rest carry over.
  ForEachSgr(output, position, [&](const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int c = p[i];
      if (c == 0) {
        state = SgrState{};
      } else if (c == 1) {
        state.bold = true;
      } else if (c == 22) {
        state.bold = false;
      } else if (c == 4) {
        state.underline = true;
      } else if (c == 24) {
        state.underline = false;
      } else if (c == 5 || c == 6) {
        state.blink = true;
      } else if (c == 25) {
        state.blink = false;
      } else if (c >= 30 && c <= 37) {
        state.foreground = c - 30;
      } else if (c >= 90 && c <= 97) {
        // The bright colours follow the eight normal ones, so 91 gives 9 where 31 gives 1.
        state.foreground = c - 90 + 8;
      } else if (c == 39) {
        // The value -1 stands for the terminal's default colour, which is not the same as any
        // numbered one.
        state.foreground = -1;
      } else if (c >= 40 && c <= 47) {
        state.background = c - 40;
      } else if (c >= 100 && c <= 107) {
        state.background = c - 100 + 8;
      } else if (c == 49) {
        state.background = -1;
      } else if (c == 38 || c == 48) {
        const std::size_t n = ExtendedArguments(p, i);
        int value = 256;
        for (std::size_t k = 1; k <= n && i + k < p.size(); ++k) value = value * 256 + p[i + k];
        (c == 38 ? state.foreground : state.background) = value;
        // The arguments must be passed over, or they would be read as codes of their own: in
        // 38;5;1 the 5 would turn on blinking and the 1 bold.
        i += n;
      }
    }
  });
  return state;
}

std::vector<std::vector<int>> SgrSequences(const std::string& output) {
  std::vector<std::vector<int>> sequences;
  ForEachSgr(output, output.size(), [&](const std::vector<int>& p) { sequences.push_back(p); });
  return sequences;
}

std::vector<int> ColourCodes(const std::string& output) {
  std::vector<int> codes;
  for (const auto& p : SgrSequences(output)) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int c = p[i];
      // The codes 39 and 49 are left out because they return to the default colour and do not
      // choose one.
      if ((c >= 30 && c <= 38) || (c >= 40 && c <= 48) || (c >= 90 && c <= 97) ||
          (c >= 100 && c <= 107)) {
        codes.push_back(c);
      }
      // The selector itself is recorded but its arguments are not, so 1;38;5;4;44 gives 38 and 44.
      if (c == 38 || c == 48) i += ExtendedArguments(p, i);
    }
  }
  return codes;
}

PipeWriter::PipeWriter(const std::string& path) {
  const auto deadline = Clock::now() + 5s;
  while (fd_ < 0 && Clock::now() < deadline) {
    // Opening a named pipe for writing without blocking fails until a reader has it open, so
    // success shows that the program has opened its file. After five seconds without a reader the
    // descriptor stays negative.
    fd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd_ < 0) std::this_thread::sleep_for(10ms);
  }
}

void PipeWriter::Feed(const std::string& bytes) {
  // A failed write closes the pipe, and later calls then do nothing.
  if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) End();
}

void PipeWriter::End() {
  // Closing the writer's side is what lets the program see the end of the file. A second call has
  // no effect, because the descriptor is then -1.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace e2e
