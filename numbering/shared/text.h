// Small text helpers of the whole program.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shared {

/// The letters a to z as A to Z; every other byte unchanged.
inline char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Upper-cases a text in place, a to z only.
inline void UpperCaseText(char* text) {
  for (; *text; ++text) *text = UpperCase(*text);
}

/// Copies at most size - 1 characters of `from` and always ends the copy.
inline void CopyCut(char* to, const char* from, std::size_t size) {
  std::size_t length = strnlen(from, size - 1);
  std::memmove(to, from, length);
  to[length] = '\0';
}

/// Words loaded from text hold its first byte lowest: text can be looked
/// at eight bytes at a time.
inline constexpr bool kLittleWords = std::endian::native == std::endian::little;

/// The eight bytes at `bytes` as one word, in the machine's byte order.
inline std::uint64_t Load8(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

/// The four bytes at `bytes` as one word, in the machine's byte order.
inline std::uint32_t Load4(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

/// The high bit of the first byte of `word` that equals `c` (and maybe of
/// later ones); zero when none does.
inline std::uint64_t ByteMatches(std::uint64_t word, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}

}  // namespace shared
