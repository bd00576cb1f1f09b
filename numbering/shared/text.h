// Small text helpers of the whole program.
#pragma once

#include <cstddef>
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

}  // namespace shared
