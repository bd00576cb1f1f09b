// How a label reference is delimited, in one place: an opening delimiter,
// the name, and the first closing delimiter after it (the two may be the
// same character). Every reader of references (the scanning pass, the
// DEFINE directive, both ways of replacing them, the label lookup) finds
// them here. The text between references is long and the names short, so
// both are looked at eight bytes at a time where the machine keeps its words
// with the first byte lowest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numbering/shared/text.h"

namespace labels {

/// A reference in a text: `opening` is null when the text holds no opening
/// delimiter; `closing` is the end of the text when the reference is not
/// closed.
struct Reference {
  const char* opening = nullptr;
  const char* closing = nullptr;

  bool Closed(const char* stop) const { return opening != nullptr && closing != stop; }
};

/// Up to eight bytes as one word, the first lowest, the rest zero.
inline std::uint64_t LowFirstWord(const char* bytes, std::size_t count) {
  if (shared::kLittleWords && count == 8) return shared::Load8(bytes);
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return word;
}

/// The first opening delimiter `open` in [from, stop), or null.
inline const char* FindOpening(const char* from, const char* stop, char open) {
  return static_cast<const char*>(std::memchr(from, open, static_cast<std::size_t>(stop - from)));
}

/// The first closing delimiter `close` in [name, stop), or `stop`. Each
/// eight bytes of the name before it are handed to `word` as they are
/// passed over (LowFirstWord's form, the last one filled up with zeros), so
/// that a name can be hashed as its end is looked for, the text read once.
template <typename Word>
[[gnu::always_inline]] inline const char* FindClosing(const char* name, const char* stop,
                                                      char close, Word word) {
  const char* at = name;
  if constexpr (shared::kLittleWords) {
    for (; stop - at >= 8; at += 8) {
      const std::uint64_t bytes = shared::Load8(at);
      if (const std::uint64_t found = shared::ByteMatches(bytes, close)) {
        const int before = std::countr_zero(found) / 8;
        if (before > 0) word(bytes & ((std::uint64_t{1} << (8 * before)) - 1));
        return at + before;
      }
      word(bytes);
    }
  }
  const char* end = at;
  while (end < stop && *end != close) ++end;
  for (; end - at >= 8; at += 8) word(LowFirstWord(at, 8));
  if (end > at) word(LowFirstWord(at, static_cast<std::size_t>(end - at)));
  return end;
}

/// The first closing delimiter `close` in [name, stop), or `stop`.
inline const char* FindClosing(const char* name, const char* stop, char close) {
  return FindClosing(name, stop, close, [](std::uint64_t) {});
}

/// The first reference in [from, stop).
inline Reference FindReference(const char* from, const char* stop, char open, char close) {
  Reference found;
  found.opening = FindOpening(from, stop, open);
  if (found.opening != nullptr) found.closing = FindClosing(found.opening + 1, stop, close);
  return found;
}

/// As FindReference, for a text ended by a zero.
inline Reference FindReference(const char* text, char open, char close) {
  return FindReference(text, text + std::strlen(text), open, close);
}

/// Copies [from, stop) up to the first opening delimiter `open` to `to`,
/// which lies not to the right of `from`, and moves `to` behind the copy:
/// the text between references, as a line is rebuilt over itself. Nothing
/// is written over text still to be read, the delimiter above all. Returns
/// where the copy stopped: the delimiter, or `stop`.
inline const char* CopyToOpening(char*& to, const char* from, const char* stop, char open) {
  if constexpr (shared::kLittleWords) {
    for (; stop - from >= 8; from += 8, to += 8) {
      const std::uint64_t word = shared::Load8(from);
      if (const std::uint64_t found = shared::ByteMatches(word, open)) {
        // The whole word still goes when what it writes past the delimiter
        // lies in front of it, in text read already.
        const std::ptrdiff_t before = std::countr_zero(found) / 8;
        if ((from - to) + before < 8) break;
        std::memcpy(to, &word, 8);
        to += before;
        return from + before;
      }
      std::memcpy(to, &word, 8);
    }
  }
  while (from < stop && *from != open) *to++ = *from++;
  return from;
}

}  // namespace labels
