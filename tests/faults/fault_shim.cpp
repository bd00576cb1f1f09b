// A library for LD_PRELOAD that makes one call of a program fail, for the
// fault sweep (sweep.sh). It counts the program's calls of open (also
// openat, creat and the mkstemp family), read, write, close, rename, link,
// fchmod, lstat, opendir, readdir and waitpid, and makes the one numbered
// QUENDAR_FAULT_AT fail: a write with ENOSPC, a waitpid with ECHILD after
// the child has ended (as when SIGCHLD is ignored), any other with EIO.
// With QUENDAR_FAULT_READONLY set it counts only the calls that change the
// file system (an open for writing, mkstemp, a write to a file, rename, link,
// unlink, fchmod, fchown) and fails the numbered one and every one after it
// with EROFS, as a file system that turns read-only. With QUENDAR_FAULT_LOG
// set it keeps in that file the number of calls counted so far, and the name
// of the call that was made to fail.
//
// Only the process it was loaded into is affected: it takes itself out of
// LD_PRELOAD at once, so that a program started by the one under test runs
// untouched.

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long g_failAt = 0;        // the call to fail, counted from 1; 0 none
bool g_readOnly = false;  // count the changing calls; fail from g_failAt on
std::atomic<long> g_calls{0};
int g_logFd = -1;
bool g_ready = false;

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

/// Counts one call; true when it is the one to fail. The log is one line
/// of fixed width, rewritten in place with the real pwrite (which is not
/// counted): the calls so far, and the name of the one that failed.
bool Fails(const char* what, bool changes = false) {
  if (!g_ready || g_readOnly != changes) return false;
  static const char* failed = "-";
  long number = ++g_calls;
  bool fail = g_readOnly ? g_failAt > 0 && number >= g_failAt : number == g_failAt;
  if (fail && failed[0] == '-') failed = what;
  if (g_logFd >= 0) {
    static PwriteFunction realPwrite = Next<PwriteFunction>("pwrite");
    char line[64];
    int length = std::snprintf(line, sizeof line, "%20ld %-8s\n", number, failed);
    realPwrite(g_logFd, line, static_cast<size_t>(length), 0);
  }
  return fail;
}

__attribute__((constructor)) void StartShim() {
  const char* at = std::getenv("QUENDAR_FAULT_AT");
  g_failAt = at != nullptr ? std::atol(at) : 0;
  const char* readOnly = std::getenv("QUENDAR_FAULT_READONLY");
  g_readOnly = readOnly != nullptr && *readOnly != '\0';
  const char* log = std::getenv("QUENDAR_FAULT_LOG");
  if (log != nullptr && *log != '\0') {
    using OpenFunction = int (*)(const char*, int, ...);
    g_logFd = Next<OpenFunction>("open")(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  unsetenv("LD_PRELOAD");
  g_ready = true;
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

/// One counted call of the kind that fails with EIO, and, on a file system
/// turning read-only, one that changes it: true when it is to fail.
bool OpenFails(int flags) {
  bool changes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (Fails("open")) return errno = EIO, true;
  if (changes && Fails("open", true)) return errno = EROFS, true;
  return false;
}

bool ChangeFails(const char* what) {
  if (Fails(what)) return errno = EIO, true;
  if (Fails(what, true)) return errno = EROFS, true;
  return false;
}

/// A write to a regular file changes the file system; one to a terminal or
/// a pipe does not, nor one to the console, which the sweep keeps in a file
/// that stands for another file system.
bool ToFile(int fd) {
  struct stat st;
  return fd > STDERR_FILENO && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A folder's names are read one call each, and a failure at the fifth is
// the same as one at the second: of each reading only the first call and
// the one that finds the end are counted, so that a failure comes before
// any name and in place of the end.
DIR* g_lastRead = nullptr;  // the folder whose first name was read last

template <typename Entry>
Entry* ReadEntry(DIR* directory, Entry* (*real)(DIR*)) {
  const bool first = directory != g_lastRead;
  g_lastRead = directory;
  if (first && Fails("readdir")) return errno = EIO, nullptr;
  Entry* entry = real(directory);
  if (entry == nullptr && !first && Fails("readdir")) return errno = EIO, nullptr;
  return entry;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (OpenFails(flags)) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (OpenFails(flags)) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (OpenFails(flags)) return -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (OpenFails(flags)) return -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(directory, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  if (OpenFails(O_CREAT)) return -1;
  static auto real = Next<int (*)(const char*, mode_t)>("creat");
  return real(path, mode);
}

int mkstemp(char* pattern) {
  if (OpenFails(O_CREAT)) return -1;
  static auto real = Next<int (*)(char*)>("mkstemp");
  return real(pattern);
}

int mkostemp(char* pattern, int flags) {
  if (OpenFails(O_CREAT)) return -1;
  static auto real = Next<int (*)(char*, int)>("mkostemp");
  return real(pattern, flags);
}

int mkstemps(char* pattern, int suffixLength) {
  if (OpenFails(O_CREAT)) return -1;
  static auto real = Next<int (*)(char*, int)>("mkstemps");
  return real(pattern, suffixLength);
}

int mkostemps(char* pattern, int suffixLength, int flags) {
  if (OpenFails(O_CREAT)) return -1;
  static auto real = Next<int (*)(char*, int, int)>("mkostemps");
  return real(pattern, suffixLength, flags);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (Fails("read")) return errno = EIO, -1;
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (Fails("write")) return errno = ENOSPC, -1;
  if (g_readOnly && ToFile(fd) && Fails("write", true)) return errno = EROFS, -1;
  static auto real = Next<WriteFunction>("write");
  return real(fd, buffer, count);
}

int close(int fd) {
  if (Fails("close")) {
    // As on Linux, the descriptor is gone even when close reports an error.
    static auto real = Next<int (*)(int)>("close");
    real(fd);
    return errno = EIO, -1;
  }
  static auto real = Next<int (*)(int)>("close");
  return real(fd);
}

int rename(const char* from, const char* to) {
  if (ChangeFails("rename")) return -1;
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int link(const char* from, const char* to) {
  if (ChangeFails("link")) return -1;
  static auto real = Next<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

int unlink(const char* path) {
  if (Fails("unlink", true)) return errno = EROFS, -1;
  static auto real = Next<int (*)(const char*)>("unlink");
  return real(path);
}

int fchmod(int fd, mode_t mode) {
  if (ChangeFails("fchmod")) return -1;
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (Fails("fchown", true)) return errno = EROFS, -1;
  static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
  return real(fd, owner, group);
}

int lstat(const char* path, struct stat* st) {
  if (Fails("lstat")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, struct stat*)>("lstat");
  return real(path, st);
}

int lstat64(const char* path, struct stat64* st) {
  if (Fails("lstat")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, struct stat64*)>("lstat64");
  return real(path, st);
}

DIR* opendir(const char* path) {
  g_lastRead = nullptr;  // a new stream may get the address of one closed
  if (Fails("opendir")) return errno = EIO, nullptr;
  static auto real = Next<DIR* (*)(const char*)>("opendir");
  return real(path);
}

struct dirent* readdir(DIR* directory) {
  static auto real = Next<struct dirent* (*)(DIR*)>("readdir");
  return ReadEntry(directory, real);
}

struct dirent64* readdir64(DIR* directory) {
  static auto real = Next<struct dirent64* (*)(DIR*)>("readdir64");
  return ReadEntry(directory, real);
}

pid_t waitpid(pid_t pid, int* status, int options) {
  static auto real = Next<pid_t (*)(pid_t, int*, int)>("waitpid");
  if (Fails("waitpid")) {
    // As with SIGCHLD ignored: the child is gone, and its status with it.
    int lost;
    while (real(pid, &lost, options) < 0 && errno == EINTR) {
    }
    return errno = ECHILD, -1;
  }
  return real(pid, status, options);
}

}  // extern "C"
