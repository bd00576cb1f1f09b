// Files and child programs of the host layer, against a scratch directory.

#include "host/host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/fake_host.h"
#include "host/host_internal.h"

#ifdef HOST_TESTS_WRAP_CLOSE
// close() as the host layer sees it: the real one, and then, once asked for,
// the EINTR that a signal arriving during it gives, the descriptor closed.
bool g_interruptNextClose = false;
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  int result = __real_close(fd);
  if (g_interruptNextClose && result == 0) {
    g_interruptNextClose = false;
    errno = EINTR;
    return -1;
  }
  return result;
}

// mkstemp() and rename() as the host layer sees them: the real ones, and
// then, once asked for, a failure with the error given (of the rename that
// many calls on).
int g_failMkstemp = 0;
int g_failRename = 0;
int g_renamesBeforeFailure = 0;
extern "C" int __real_mkstemp(char* pattern);
extern "C" int __wrap_mkstemp(char* pattern) {
  if (g_failMkstemp != 0) {
    errno = g_failMkstemp;
    return -1;
  }
  return __real_mkstemp(pattern);
}
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  if (g_failRename != 0 && g_renamesBeforeFailure-- == 0) {
    errno = g_failRename;
    g_failRename = 0;
    return -1;
  }
  return __real_rename(from, to);
}
#endif

namespace {

namespace fs = std::filesystem;

constexpr char kMissing[] = "<missing>";

/// A fresh scratch directory that is the current directory during a test.
class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/host_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    oldDir_ = fs::current_path();
    fs::current_path(dir_);
    host::fake::Reset(true, false);
    host::internal::ForgetFilesRead();
  }

  void TearDown() override {
    host::internal::CloseAllOpenFiles();
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }

  /// Creates a file with exactly `bytes`, and its directories.
  static void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
  }

  /// The bytes of a file as stored.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kMissing;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  /// The names in the scratch directory, sorted (temporaries would show).
  static std::vector<std::string> Names(const std::string& folder = ".") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  fs::path oldDir_;
};

TEST_F(HostFiles, AFailedWriteIsReportedFromThenOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  host::File* file = host::Open("/dev/full", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(host::Write(file, "held in the buffer\n", 19));
  EXPECT_FALSE(host::Flush(file));
  EXPECT_FALSE(host::Write(file, "x", 1));
  EXPECT_FALSE(host::Flush(file));
  EXPECT_FALSE(host::Close(file));

  file = host::Open("/dev/full", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(host::Write(file, "x\n", 2));
  EXPECT_FALSE(host::Close(file));

  file = host::Open("/dev/full", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  std::string big(200000, 'q');
  EXPECT_FALSE(host::Write(file, big.data(), big.size()));
  EXPECT_FALSE(host::Close(file));
}

TEST_F(HostFiles, ExitClosesOpenFilesAndPublishesNothing) {
  Put("in.qnd", "text\n");
  Put("out.dat", "last good run\r\n");
  host::File* in = host::Open("in.qnd", host::FileMode::Read);
  host::File* out = host::Open("out.dat", host::FileMode::Write);
  host::File* fresh = host::Open("fresh.msg", host::FileMode::Write);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(host::Write(out, "cut short\n", 10));
  EXPECT_TRUE(host::Close(fresh));
  int status = -1;
  try {
    host::Exit(99);
  } catch (const host::fake::ExitCalled& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 99);
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.qnd", "out.dat"}));
  EXPECT_EQ(Get("out.dat"), "last good run\r\n");
  EXPECT_TRUE(host::PublishOutputs());  // nothing is left to publish
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.qnd", "out.dat"}));
}

using Names_ = std::vector<std::string>;

// The outputs of a run are written beside their files and replace them all
// at once; until then, and when one of them fails, the old files stay.
TEST_F(HostFiles, OutputsReplaceTheirFilesWholeAndTogether) {
  Put("a.dat", "old a\r\n", 0640);
  Put("b.cmd", "old b\r\n");
  host::File* a = host::Open("A.DAT", host::FileMode::Write);
  host::File* b = host::Open("B.CMD", host::FileMode::Write);
  host::File* c = host::Open("C.MSG", host::FileMode::Write);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(host::Write(a, "new a\n", 6));
  EXPECT_TRUE(host::Write(b, "new b\n", 6));
  EXPECT_TRUE(host::Close(a));
  EXPECT_TRUE(host::Close(b));
  EXPECT_EQ(Get("a.dat"), "old a\r\n");
  EXPECT_EQ(Names().size(), 5u) << "three temporaries beside a.dat and b.cmd";
  EXPECT_TRUE(host::PublishOutputs());  // c is still open: closed here
  EXPECT_EQ(Names(), (Names_{"C.MSG", "a.dat", "b.cmd"}));
  EXPECT_EQ(Get("a.dat"), "new a\r\n");
  EXPECT_EQ(Get("b.cmd"), "new b\r\n");
  EXPECT_EQ(Get("C.MSG"), "");
  struct stat st;
  ASSERT_EQ(stat("a.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";

  // A write beyond the file-size limit fails like a full disk; the set is
  // then not published at all.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  a = host::Open("a.dat", host::FileMode::Write);
  b = host::Open("b.cmd", host::FileMode::Write);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(host::Write(a, "newer a\n", 8));
  EXPECT_TRUE(host::Close(a));
  std::string big(500, 'b');
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_TRUE(host::Write(b, big.data(), big.size()));
  EXPECT_FALSE(host::Close(b));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(host::PublishOutputs());
  EXPECT_EQ(Names(), (Names_{"C.MSG", "a.dat", "b.cmd"}));
  EXPECT_EQ(Get("a.dat"), "new a\r\n");
  EXPECT_EQ(Get("b.cmd"), "new b\r\n");
}

// An output that is a symbolic link keeps pointing where it did; one that is
// a device is written directly; one that may not be written is refused.
TEST_F(HostFiles, OutputsThroughLinksDevicesAndProtectedFiles) {
  Put("real/game.dat", "old\r\n");
  fs::create_symlink("real/game.dat", "GAME.DAT");
  fs::create_symlink("real/new.msg", "GAME.MSG");  // its target is not there yet
  fs::create_symlink("/dev/null", "GAME.TTL");
  Put("game.ins", "kept\r\n", 0444);
  for (const char* name : {"GAME.DAT", "GAME.MSG", "GAME.TTL"}) {
    host::File* file = host::Open(name, host::FileMode::Write);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_TRUE(host::Write(file, "new\n", 4));
    EXPECT_TRUE(host::Close(file));
  }
  const bool root = geteuid() == 0;  // root may write any file
  if (!root) {
    EXPECT_EQ(host::Open("GAME.INS", host::FileMode::Write), nullptr);
  }
  EXPECT_TRUE(host::PublishOutputs());
  EXPECT_EQ(fs::read_symlink("GAME.DAT"), "real/game.dat");
  EXPECT_EQ(fs::read_symlink("GAME.MSG"), "real/new.msg");
  EXPECT_EQ(fs::read_symlink("GAME.TTL"), "/dev/null");
  EXPECT_EQ(Get("real/game.dat"), "new\r\n");
  EXPECT_EQ(Get("real/new.msg"), "new\r\n");
  EXPECT_EQ(Names("real"), (Names_{"game.dat", "new.msg"}));
  EXPECT_EQ(Get("game.ins"), "kept\r\n");
}

#ifdef HOST_TESTS_WRAP_CLOSE
// A close interrupted by a signal after the data was written is no failure:
// the output is published.
TEST_F(HostFiles, ACloseInterruptedBySignalIsNoFailure) {
  host::File* file = host::Open("OUT.DAT", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(host::Write(file, "whole\n", 6));
  g_interruptNextClose = true;
  EXPECT_TRUE(host::Close(file));
  EXPECT_FALSE(g_interruptNextClose) << "close was not called";
  EXPECT_TRUE(host::PublishOutputs());
  EXPECT_EQ(Get("OUT.DAT"), "whole\r\n");
}
#endif

#ifdef HOST_TESTS_WRAP_CLOSE
// An output whose temporary cannot be made is refused, whatever the reason,
// and the file there is not touched: written in place, it would be cut short
// by an early stop, among the old files.
TEST_F(HostFiles, AnOutputWithoutATemporaryIsRefused) {
  Put("game.dat", "last good run\r\n");
  for (int error : {ENOSPC, EDQUOT, EMFILE, EACCES}) {
    g_failMkstemp = error;
    EXPECT_EQ(host::Open("GAME.DAT", host::FileMode::Write), nullptr) << strerror(error);
    EXPECT_EQ(host::Open("GAME.MSG", host::FileMode::Write), nullptr) << strerror(error);
    g_failMkstemp = 0;
  }
  EXPECT_NE(host::Open("NUL", host::FileMode::Write), nullptr) << "a device needs none";
  EXPECT_TRUE(host::PublishOutputs());
  EXPECT_EQ(Names(), (Names_{"game.dat"}));
  EXPECT_EQ(Get("game.dat"), "last good run\r\n");
}

// A replacement that fails at any output puts back those made before it and
// leaves no temporary and no second name behind; the failure names the
// output, and a full disk is told from a refusal.
TEST_F(HostFiles, AFailedReplacementIsUndoneAndNamed) {
  const struct {
    int error;
    int renamesBefore;
    bool noSpace;
    const char* dosPath;
  } kCases[] = {
      {EPERM, 0, false, "A.DAT"},
      {EBUSY, 1, false, "B.CMD"},
      {ENOSPC, 2, true, "C.MSG"},
      {EDQUOT, 1, true, "B.CMD"},
  };
  for (const auto& c : kCases) {
    Put("a.dat", "old a\r\n");
    Put("b.cmd", "old b\r\n");
    for (const char* name : {"A.DAT", "B.CMD", "C.MSG"}) {
      host::File* file = host::Open(name, host::FileMode::Write);
      ASSERT_NE(file, nullptr) << name;
      EXPECT_TRUE(host::Write(file, "new\n", 4));
      EXPECT_TRUE(host::Close(file));
    }
    g_failRename = c.error;
    g_renamesBeforeFailure = c.renamesBefore;
    host::PublishFailure failure;
    EXPECT_FALSE(host::PublishOutputs(&failure)) << strerror(c.error);
    EXPECT_EQ(failure.noSpace, c.noSpace) << strerror(c.error);
    EXPECT_EQ(failure.dosPath, c.dosPath) << strerror(c.error);
    EXPECT_EQ(Names(), (Names_{"a.dat", "b.cmd"})) << strerror(c.error);
    EXPECT_EQ(Get("a.dat"), "old a\r\n") << strerror(c.error);
    EXPECT_EQ(Get("b.cmd"), "old b\r\n") << strerror(c.error);
    g_failRename = 0;
  }
}
#endif

// Run by another user (root only): in a folder where new files may not be
// made, an existing output is refused rather than written in place; in a
// sticky folder (such as /tmp), files of another user may not be replaced,
// which is found before anything is renamed or linked.
TEST_F(HostFiles, AnotherUsersFilesAndFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(".", 0755), 0);
  Put("closed/a.dat", "old a\r\n", 0666);
  Put("sticky/a.dat", "old a\r\n", 0666);
  ASSERT_EQ(chmod("sticky", 01777), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
    if (host::Open("closed/A.DAT", host::FileMode::Write) != nullptr) _exit(11);
    host::File* file = host::Open("sticky/A.DAT", host::FileMode::Write);
    host::File* fresh = host::Open("sticky/B.CMD", host::FileMode::Write);
    if (file == nullptr || fresh == nullptr || !host::Write(file, "new\n", 4)) _exit(12);
    host::PublishFailure failure;
    if (host::PublishOutputs(&failure)) _exit(13);
    if (failure.noSpace || failure.dosPath != "sticky/A.DAT") _exit(14);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << WEXITSTATUS(status);
  EXPECT_EQ(Names("closed"), (Names_{"a.dat"}));
  EXPECT_EQ(Names("sticky"), (Names_{"a.dat"}));
  EXPECT_EQ(Get("closed/a.dat"), "old a\r\n");
  EXPECT_EQ(Get("sticky/a.dat"), "old a\r\n");
}

// A read error is not the end of the file: ReadLine stops, and ReadError
// tells the two apart. (Reading /proc/self/mem at its start fails with EIO.)
TEST_F(HostFiles, AReadErrorIsToldFromTheEnd) {
  Put("short.qnd", "one\n");
  host::File* fine = host::Open("short.qnd", host::FileMode::Read);
  ASSERT_NE(fine, nullptr);
  char line[64];
  EXPECT_EQ(host::ReadLine(fine, line, sizeof line), 4u);
  EXPECT_EQ(host::ReadLine(fine, line, sizeof line), 0u);
  EXPECT_FALSE(host::ReadError(fine));
  host::Close(fine);

  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  for (host::FileMode mode : {host::FileMode::Read, host::FileMode::ReadBytes}) {
    host::File* broken = host::Open("/proc/self/mem", mode);
    ASSERT_NE(broken, nullptr);
    if (mode == host::FileMode::Read) {
      EXPECT_EQ(host::ReadLine(broken, line, sizeof line), 0u);
      EXPECT_EQ(host::ReadLine(broken, line, sizeof line), 0u);
    } else {
      EXPECT_EQ(host::ReadBytes(broken, line, sizeof line), -1);
    }
    EXPECT_TRUE(host::ReadError(broken));
    host::Close(broken);
  }
}

/// Scripts in the scratch directory, run as child programs with PATH set to
/// bin1 then bin2.
class HostPrograms : public HostFiles {
 protected:
  void SetUp() override {
    HostFiles::SetUp();
    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    if (hadPath_) oldPath_ = path;
    setenv("PATH", (dir_ + "/bin1:" + dir_ + "/bin2").c_str(), 1);
  }

  void TearDown() override {
    if (hadPath_) {
      setenv("PATH", oldPath_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    HostFiles::TearDown();
  }

  static void Script(const std::string& path, const std::string& body, mode_t mode = 0755) {
    Put(path, "#!/bin/sh\n" + body + "\n", mode);
  }

  bool hadPath_ = false;
  std::string oldPath_;
};

TEST_F(HostPrograms, StatusOfTheChild) {
  Script("ok", "exit 0");
  Script("three", "exit 3");
  Script("killed", "kill -TERM $$");
  Script("echoarg", "printf '%s|%s' \"$1\" \"$#\" > arg.txt");
  EXPECT_EQ(host::RunProgram("ok", "GAME"), 0);
  EXPECT_EQ(host::RunProgram("three", "GAME"), 3);
  EXPECT_EQ(host::RunProgram("killed", "GAME"), 128 + SIGTERM);
  EXPECT_EQ(host::RunProgram("missing", "GAME"), -1);
  EXPECT_EQ(host::RunProgram("C:OK", "GAME"), -1);
  EXPECT_EQ(host::RunProgram("ECHOARG", "MY GAME"), 0);
  EXPECT_EQ(Get("arg.txt"), "MY GAME|1");
}

TEST_F(HostPrograms, SearchOrder) {
  Script("first", "exit 10");
  Script("bin1/first", "exit 11");
  Script("bin1/second", "exit 21");
  Script("bin2/second", "exit 22");
  Script("bin1/THIRD.EXE", "exit 32");
  Script("bin1/third.com", "exit 31");
  Script("bin1/fourth.com", "exit 42");
  Script("bin1/fourth", "exit 41");
  Script("bin1/fifth.exe", "exit 51");
  Script("bin2/fifth", "exit 52");
  Script("bin1/sixth", "exit 61", 0644);
  Script("bin2/sixth", "exit 62");
  fs::create_directories("bin1/seventh");
  Script("bin2/seventh", "exit 72");
  Script("bin2/EIGHTH.Exe", "exit 82");
  Script("bin1/Ninth", "exit 91");
  Script("bin1/ninth", "exit 92");

  const struct {
    const char* name;
    int status;
    const char* why;
  } kCases[] = {
      {"first", 10, "the current directory before PATH"},
      {"second", 21, "PATH entries in order"},
      {"third", 31, ".COM before .EXE"},
      {"fourth", 41, "the name unchanged before .COM"},
      {"fifth", 51, "each directory tried with every extension before the next"},
      {"sixth", 62, "a file without an execute bit is passed over"},
      {"seventh", 72, "a directory is passed over"},
      {"Eighth", 82, "letter case ignored"},
      {"ninth", 92, "the exact name first"},
      {"NINTH", 91, "else the first in byte order"},
      {"BIN2\\SECOND", 22, "a name with a directory is looked for there only"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(host::RunProgram(c.name, "GAME"), c.status) << c.name << ": " << c.why;
  }
}

}  // namespace

namespace {

// Opening for writing empties a file; one that the run has read (it will be
// read again) or is already writing is refused instead.
TEST_F(HostFiles, WritingRefusesAFileReadOrWrittenInTheRun) {
  Put("game.qnd", "source\n");
  Put("other.txt", "other\n");
  host::File* source = host::Open("GAME.QND", host::FileMode::Read);
  ASSERT_NE(source, nullptr);
  host::Close(source);
  EXPECT_EQ(host::Open("game.qnd", host::FileMode::Write), nullptr);
  EXPECT_EQ(Get("game.qnd"), "source\n");

  host::File* first = host::Open("OUT.DAT", host::FileMode::Write);
  ASSERT_NE(first, nullptr);
  fs::create_symlink("OUT.DAT", "LINK.CMD");
  EXPECT_EQ(host::Open("LINK.CMD", host::FileMode::Write), nullptr);
  host::Close(first);

  host::File* other = host::Open("other.txt", host::FileMode::Write);
  EXPECT_NE(other, nullptr) << "a file never read may be replaced";
  host::Close(other);
  EXPECT_NE(host::Open("NUL", host::FileMode::Write), nullptr);
}

}  // namespace
