// The DOS text mode over a file's own buffer, the same on every system (CR
// dropped, Ctrl-Z ends the file, LF written as CR LF): text_files.cpp gives
// the reading and writing procedures of host.h, and files_posix.cpp or
// files_win32.cpp the few that move a block to or from the system.
#pragma once

#include <cstddef>
#include <cstring>

#include "host/host.h"

namespace host::internal {

constexpr std::size_t kFileBufferSize = 64 * 1024;  // read and write buffer of each file
// Bytes behind a file's buffer that a line-end search may read, and ignores.
constexpr std::size_t kBufferSlack = 16;
constexpr char kCarriageReturn = 13;
constexpr char kCtrlZ = 26;

inline bool Reading(FileMode mode) {
  return mode == FileMode::Read || mode == FileMode::ReadBytes;
}

/// What every open file has, whatever the system: the system's File adds
/// its handle and its place among the outputs.
struct FileBuffer {
  FileMode mode;
  bool failed = false;      // a write failed: every later Write, Flush and Close says so
  bool readFailed = false;  // a read failed: nothing more is delivered
  bool atCtrlZ = false;     // a Ctrl-Z was read: nothing after it is delivered
  bool ctrlZAtEnd = false;  // reading in text mode: the buffered bytes end at a Ctrl-Z
  bool nulRead = false;     // reading in text mode: a NUL byte came into the buffer
  bool atFileStart = true;  // reading in text mode: nothing read since the open or rewind
  std::size_t start = 0;    // reading: next unread byte in buffer
  std::size_t end = 0;      // reading: end of the bytes read into buffer
  std::size_t used = 0;     // writing: bytes waiting in buffer
  char buffer[kFileBufferSize + kBufferSlack];

  explicit FileBuffer(FileMode fileMode) : mode(fileMode) {}
};

/// Copies the `window` bytes at `data` into `line`, the carriage returns
/// dropped. Returns how many bytes were copied.
inline std::size_t CopyDroppingCarriageReturns(const char* data, std::size_t window, char* line) {
  const char* end = data + window;
  const char* cr = static_cast<const char*>(std::memchr(data, kCarriageReturn, window));
  if (cr == nullptr) {
    std::memcpy(line, data, window);
    return window;
  }
  if (cr == end - 2 && end[-1] == '\n') {
    // The usual DOS line end: CR LF, with no other CR in the line.
    std::memcpy(line, data, window - 2);
    line[window - 2] = '\n';
    return window - 1;
  }
  std::size_t count = 0;
  for (const char* from = data; from < end;) {
    const char* pieceEnd = cr != nullptr ? cr : end;
    std::memcpy(line + count, from, static_cast<std::size_t>(pieceEnd - from));
    count += static_cast<std::size_t>(pieceEnd - from);
    from = cr != nullptr ? pieceEnd + 1 : end;
    cr = from < end ? static_cast<const char*>(
                          std::memchr(from, kCarriageReturn, static_cast<std::size_t>(end - from)))
                    : nullptr;
  }
  return count;
}

/// The line at `data` when it lies whole in the `window` bytes there: its
/// line feed among them, and no carriage return in it but one just before the
/// line feed. Then the line end is replaced by a zero, `length` set to the
/// characters before it, and the bytes the line takes are returned; else 0.
inline std::size_t TakeLineInPlace(char* data, std::size_t window, std::size_t& length) {
  char* const feed = static_cast<char*>(std::memchr(data, '\n', window));
  if (feed == nullptr) return 0;
  char* lineEnd = feed;
  if (lineEnd > data && lineEnd[-1] == kCarriageReturn) --lineEnd;
  const std::size_t size = static_cast<std::size_t>(lineEnd - data);
  if (std::memchr(data, kCarriageReturn, size) != nullptr) return 0;
  *lineEnd = '\0';
  length = size;
  return static_cast<std::size_t>(feed + 1 - data);
}

/// The first line feed or carriage return in the `window` bytes at `data`,
/// or null. Sixteen bytes are looked at a time where the machine can: the
/// search may read up to kBufferSlack - 1 bytes behind the window, which must
/// be there to be read.
const char* FindLineEnd(const char* data, std::size_t window);

/// TakeLineInPlace for the window at the start of a file's buffer, with one
/// search for the line feed and the carriage returns together.
inline std::size_t TakeBufferedLine(char* data, std::size_t window, std::size_t& length) {
  const char* const stop = FindLineEnd(data, window);
  if (stop == nullptr) return 0;
  std::size_t size = static_cast<std::size_t>(stop - data);
  std::size_t taken = size + 1;
  if (*stop == kCarriageReturn) {
    // Only the CR of a CR LF is dropped in place; any other goes the long way.
    if (size + 1 >= window || stop[1] != '\n') return 0;
    ++taken;
  }
  data[size] = '\0';
  length = size;
  return taken;
}

// ---- Given by files_posix.cpp or files_win32.cpp ------------------------------

/// The buffer of an open file; null for null.
FileBuffer* BufferOf(File* file);

/// Reads up to `capacity` bytes of the file into `bytes`: how many, 0 at its
/// end, -1 on an error.
std::ptrdiff_t ReadSome(FileBuffer& file, char* bytes, std::size_t capacity);

/// Hands up to `length` bytes to the system: how many it took, 0 or less
/// when it took none (an error).
std::ptrdiff_t WriteSome(FileBuffer& file, const char* bytes, std::size_t length);

/// Puts the file's position back at its start; false when it cannot be.
bool SeekToStart(FileBuffer& file);

// ---- Given by text_files.cpp ----------------------------------------------------

/// Writes out the write buffer; marks the file failed when that fails.
bool FlushBuffer(FileBuffer& file);

}  // namespace host::internal
