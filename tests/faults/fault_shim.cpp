// A library for LD_PRELOAD that makes one call of a program fail, for the
// fault sweep (sweep.sh). It counts the program's calls of open (also
// openat, creat and the mkstemp family), read, write, close and rename, and
// makes the one numbered QUENDAR_FAULT_AT fail: a write with ENOSPC, any
// other with EIO. With QUENDAR_FAULT_LOG set it keeps in that file the number
// of calls counted so far, and the name of the call that was made to fail.
//
// Only the process it was loaded into is affected: it takes itself out of
// LD_PRELOAD at once, so that a program started by the one under test runs
// untouched.

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long g_failAt = 0;  // the call to fail, counted from 1; 0 none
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
bool Fails(const char* what) {
  if (!g_ready) return false;
  static const char* failed = "-";
  long number = ++g_calls;
  bool fail = number == g_failAt;
  if (fail) failed = what;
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

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(directory, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, mode_t)>("creat");
  return real(path, mode);
}

int mkstemp(char* pattern) {
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(char*)>("mkstemp");
  return real(pattern);
}

int mkostemp(char* pattern, int flags) {
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(char*, int)>("mkostemp");
  return real(pattern, flags);
}

int mkstemps(char* pattern, int suffixLength) {
  if (Fails("open")) return errno = EIO, -1;
  static auto real = Next<int (*)(char*, int)>("mkstemps");
  return real(pattern, suffixLength);
}

int mkostemps(char* pattern, int suffixLength, int flags) {
  if (Fails("open")) return errno = EIO, -1;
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
  if (Fails("rename")) return errno = EIO, -1;
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

}  // extern "C"
