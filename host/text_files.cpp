// Reading and writing files through their own buffers, in the DOS text mode
// (CR dropped, Ctrl-Z ends the file, LF written as CR LF) or with the bytes
// as they are. The same on every system: only the moving of a block to or
// from the system is the system's own.

#include "host/text_files.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/host.h"
#include "host/host_internal.h"

namespace host {

unsigned internal::BufferFills = 0;

using internal::FileBuffer;
using internal::kCarriageReturn;
using internal::kCtrlZ;
using internal::kFileBufferSize;
using internal::Reading;

namespace {

/// Hands `length` bytes to the system at once; marks the file failed when
/// that fails. Returns how many the system took.
std::size_t WriteThroughCounted(FileBuffer& file, const char* text, std::size_t length) {
  std::size_t taken = 0;
  while (!file.failed && taken < length) {
    const std::ptrdiff_t n = internal::WriteSome(file, text + taken, length - taken);
    if (n <= 0) {
      file.failed = true;
    } else {
      taken += static_cast<std::size_t>(n);
    }
  }
  return taken;
}

bool WriteThrough(FileBuffer& file, const char* text, std::size_t length) {
  WriteThroughCounted(file, text, length);
  return !file.failed;
}

/// Windows editors and PowerShell 5.1 put a UTF-8 byte-order mark before the
/// text. At the very start of a file it is no part of the first line (where
/// it would hide a directive, a declaration or a block keyword); anywhere
/// else it is text. Called with the file's first bytes in the buffer.
void SkipByteOrderMark(FileBuffer& file) {
  constexpr char kMark[] = "\xEF\xBB\xBF";
  constexpr std::size_t kMarkLength = sizeof kMark - 1;
  // The system may hand over the first bytes one at a time.
  while (file.end < kMarkLength && std::memcmp(file.buffer, kMark, file.end) == 0) {
    const std::ptrdiff_t n =
        internal::ReadSome(file, file.buffer + file.end, kFileBufferSize - file.end);
    if (n <= 0) {
      if (n < 0) file.readFailed = true;
      break;
    }
    file.end += static_cast<std::size_t>(n);
  }
  if (file.end >= kMarkLength && std::memcmp(file.buffer, kMark, kMarkLength) == 0) {
    file.start = kMarkLength;
  }
}

/// Refills the read buffer; false at the end of the file or on an error
/// (then readFailed, and nothing more is read).
bool FillBuffer(FileBuffer& file) {
  file.start = file.end = 0;
  if (file.readFailed) return false;
  ++internal::BufferFills;
  const std::ptrdiff_t n = internal::ReadSome(file, file.buffer, kFileBufferSize);
  if (n < 0) file.readFailed = true;
  file.end = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (file.mode == FileMode::Read && file.atFileStart && n > 0) {
    file.atFileStart = false;
    SkipByteOrderMark(file);
  }
  // In text mode a Ctrl-Z ends the file: searched for once a block, and the
  // bytes from it on are never delivered.
  if (file.mode == FileMode::Read) {
    if (const void* ctrlZ = std::memchr(file.buffer, kCtrlZ, file.end)) {
      file.end = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - file.buffer);
      file.ctrlZAtEnd = true;
    }
    if (std::memchr(file.buffer, '\0', file.end) != nullptr) file.nulRead = true;
  }
  return n > 0;
}

}  // namespace

const char* internal::FindLineEnd(const char* data, std::size_t window) {
#if defined(__SSE2__)
  const __m128i feeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8(kCarriageReturn);
  const auto lineEnds = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, feeds), _mm_cmpeq_epi8(bytes, returns))));
  };
  // Whole blocks of sixteen first, as nearly every line is searched: the
  // bytes behind the window, in the last one, are left out.
  std::size_t at = 0;
  for (; window - at >= 16; at += 16) {
    if (const unsigned found = lineEnds(at)) return data + at + std::countr_zero(found);
  }
  if (at < window) {
    if (const unsigned found = lineEnds(at) & ((1u << (window - at)) - 1)) {
      return data + at + std::countr_zero(found);
    }
  }
  return nullptr;
#else
  const char* feed = static_cast<const char*>(std::memchr(data, '\n', window));
  const std::size_t before = feed != nullptr ? static_cast<std::size_t>(feed - data) : window;
  const void* cr = std::memchr(data, kCarriageReturn, before);
  return cr != nullptr ? static_cast<const char*>(cr) : feed;
#endif
}

bool internal::FlushBuffer(FileBuffer& file) {
  WriteThrough(file, file.buffer, file.used);
  file.used = 0;
  return !file.failed;
}

std::size_t ReadLine(File* handle, char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t count = 0;
  FileBuffer* file = internal::BufferOf(handle);
  if (file != nullptr && file->mode == FileMode::Read) {
    bool lineEnded = false;
    while (!lineEnded && !file->atCtrlZ && count + 1 < capacity) {
      if (file->start == file->end) {
        if (file->ctrlZAtEnd) {
          file->atCtrlZ = true;
          break;
        }
        if (!FillBuffer(*file)) break;
        if (file->start == file->end) continue;  // a block that begins with Ctrl-Z
      }
      // The window: what is buffered and fits, up to and including the line
      // feed (the buffered bytes end short of a Ctrl-Z). A dropped CR takes
      // room in the window but none in the line; the loop simply goes round
      // again for the rest. Searched with memchr, which is many times faster
      // than a look at every byte.
      const char* data = file->buffer + file->start;
      std::size_t window = std::min(file->end - file->start, capacity - 1 - count);
      if (const void* feed = std::memchr(data, '\n', window)) {
        window = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
        lineEnded = true;
      }
      file->start += window;
      count += internal::CopyDroppingCarriageReturns(data, window, buffer + count);
    }
  }
  // At the end the buffer keeps the last line read: diagnostics still show it.
  if (count > 0) buffer[count] = '\0';
  return count;
}

const char* ReadLineInPlace(File* handle, std::size_t capacity, std::size_t& length) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr || file->mode != FileMode::Read || file->atCtrlZ || capacity < 2) {
    return nullptr;
  }
  char* const data = file->buffer + file->start;
  const std::size_t window = std::min(file->end - file->start, capacity - 1);
  const std::size_t taken = internal::TakeBufferedLine(data, window, length);
  if (taken == 0) return nullptr;
  file->start += taken;
  return data;
}

bool MayHoldNul(const File* handle) {
  const FileBuffer* file = internal::BufferOf(const_cast<File*>(handle));
  return file != nullptr && file->nulRead;
}

bool ReadError(const File* handle) {
  const FileBuffer* file = internal::BufferOf(const_cast<File*>(handle));
  return file != nullptr && file->readFailed;
}

std::ptrdiff_t ReadBytes(File* handle, char* buffer, std::size_t capacity) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr || file->mode != FileMode::ReadBytes) return -1;
  const std::ptrdiff_t n = internal::ReadSome(*file, buffer, capacity);
  if (n < 0) file->readFailed = true;
  return n;
}

bool Rewind(File* handle) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr) return false;
  if (!Reading(file->mode)) internal::FlushBuffer(*file);
  const bool positioned = internal::SeekToStart(*file);
  file->start = file->end = 0;
  file->atCtrlZ = file->ctrlZAtEnd = false;
  file->atFileStart = true;
  return positioned;
}

bool Write(File* handle, const char* text, std::size_t length) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr || Reading(file->mode)) return false;
  if (file->mode == FileMode::WriteBytes) return WriteThrough(*file, text, length);
  while (length > 0 && !file->failed) {
    if (kFileBufferSize - file->used < 2 && !internal::FlushBuffer(*file)) break;
    // Copy up to the next line feed in one piece, then expand the line feed.
    std::size_t room = kFileBufferSize - file->used - 1;  // keep a byte for a CR LF pair
    std::size_t piece = std::min(length, room);
    const void* feed = std::memchr(text, '\n', piece);
    if (feed != nullptr) piece = static_cast<std::size_t>(static_cast<const char*>(feed) - text);
    std::memcpy(file->buffer + file->used, text, piece);
    file->used += piece;
    text += piece;
    length -= piece;
    if (feed != nullptr) {
      file->buffer[file->used++] = kCarriageReturn;
      file->buffer[file->used++] = '\n';
      ++text;
      --length;
    }
  }
  return !file->failed;
}

bool WriteLine(File* handle, const char* text, std::size_t length) {
  // A line that fits in the buffer is copied in one piece; anything else
  // goes the way of Write.
  FileBuffer* file = internal::BufferOf(handle);
  if (file != nullptr && file->mode == FileMode::Write && !file->failed &&
      kFileBufferSize - file->used >= length + 2) {
    std::memcpy(file->buffer + file->used, text, length);
    file->used += length;
    file->buffer[file->used++] = kCarriageReturn;
    file->buffer[file->used++] = '\n';
    return true;
  }
  return Write(handle, text, length) && Write(handle, "\n", 1);
}

std::size_t WriteBytes(File* handle, const char* bytes, std::size_t length) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr || file->mode != FileMode::WriteBytes) return 0;
  return WriteThroughCounted(*file, bytes, length);
}

bool Flush(File* handle) {
  FileBuffer* file = internal::BufferOf(handle);
  if (file == nullptr) return false;
  if (Reading(file->mode)) return true;
  return internal::FlushBuffer(*file);
}

}  // namespace host
