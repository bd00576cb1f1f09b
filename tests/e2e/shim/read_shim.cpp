// Preloaded into the program by the cases that need control over how one of
// its files reads (LD_PRELOAD). The file stays a regular file, as a source
// must be; only its reads change. Set in the environment:
//   KORVEL_SHIM_GATE=NAME:FIFO  reads of the file NAME come from the named pipe
//                               FIFO instead, so the test decides when each line
//                               arrives (the pipe is opened at the first read and
//                               closed with the file)
//   KORVEL_SHIM_FAIL=NAME:N     the Nth read of the file NAME, counted over all
//                               its openings, fails with EIO
//   KORVEL_SHIM_REWRITE=NAME:FILE:NEW  when the file NAME is positioned at its
//                               start (the second pass's rewind), FILE (a path)
//                               is given the bytes of the file NEW in place
//   KORVEL_SHIM_REPLACE=NAME:FILE:NEW  the same, but NEW is renamed to FILE: a
//                               new file takes the name, as an editor saves
// NAME is the last component of the file's path.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

namespace {

constexpr int kMaxDescriptors = 1024;

using ReadFunction = ssize_t (*)(int, void*, size_t);
using CloseFunction = int (*)(int);

ReadFunction RealRead() {
  static ReadFunction real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  return real;
}

CloseFunction RealClose() {
  static CloseFunction real = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  return real;
}

int g_gates[kMaxDescriptors];  // the pipe open for a gated file's descriptor, plus 1
int g_readsOfFailing = 0;

/// Splits "NAME:REST" from the environment variable `variable`.
bool Setting(const char* variable, char* name, size_t nameSize, const char** rest) {
  const char* value = getenv(variable);
  if (value == nullptr) return false;
  const char* colon = strchr(value, ':');
  if (colon == nullptr || static_cast<size_t>(colon - value) >= nameSize) return false;
  memcpy(name, value, static_cast<size_t>(colon - value));
  name[colon - value] = '\0';
  *rest = colon + 1;
  return true;
}

/// True when descriptor `fd` is open on a file whose last path component is `name`.
bool Names(int fd, const char* name) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* last = strrchr(target, '/');
  return strcmp(last != nullptr ? last + 1 : target, name) == 0;
}

/// Gives `file` the bytes of `from`: in place, or by renaming `from` to it.
void Change(const char* file, const char* from, bool replace) {
  if (replace) {
    rename(from, file);
    return;
  }
  char bytes[64 * 1024];
  int in = open(from, O_RDONLY | O_CLOEXEC);
  ssize_t n = in >= 0 ? RealRead()(in, bytes, sizeof bytes) : -1;
  if (in >= 0) RealClose()(in);
  int out = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0 || n < 0) return;
  if (write(out, bytes, static_cast<size_t>(n)) != n) {
    // the test sees the result
  }
  RealClose()(out);
}

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  static auto real = reinterpret_cast<off_t (*)(int, off_t, int)>(dlsym(RTLD_NEXT, "lseek"));
  for (const char* variable : {"KORVEL_SHIM_REWRITE", "KORVEL_SHIM_REPLACE"}) {
    char name[256];
    const char* rest;
    static bool done = false;
    if (!done && offset == 0 && whence == SEEK_SET && Setting(variable, name, sizeof name, &rest) &&
        Names(fd, name)) {
      done = true;
      char file[PATH_MAX];
      const char* colon = strchr(rest, ':');
      if (colon == nullptr || static_cast<size_t>(colon - rest) >= sizeof file) break;
      memcpy(file, rest, static_cast<size_t>(colon - rest));
      file[colon - rest] = '\0';
      Change(file, colon + 1, strcmp(variable, "KORVEL_SHIM_REPLACE") == 0);
    }
  }
  return real(fd, offset, whence);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  char name[256];
  const char* rest;
  if (fd >= 0 && fd < kMaxDescriptors) {
    if (Setting("KORVEL_SHIM_FAIL", name, sizeof name, &rest) && Names(fd, name)) {
      if (++g_readsOfFailing == atoi(rest)) {
        errno = EIO;
        return -1;
      }
    }
    if (Setting("KORVEL_SHIM_GATE", name, sizeof name, &rest) && Names(fd, name)) {
      if (g_gates[fd] == 0) g_gates[fd] = open(rest, O_RDONLY | O_CLOEXEC) + 1;
      if (g_gates[fd] > 0) return RealRead()(g_gates[fd] - 1, buffer, count);
    }
  }
  return RealRead()(fd, buffer, count);
}

extern "C" int close(int fd) {
  if (fd >= 0 && fd < kMaxDescriptors && g_gates[fd] > 0) {
    RealClose()(g_gates[fd] - 1);
    g_gates[fd] = 0;
  }
  return RealClose()(fd);
}
