// Keyword tables looked up by the first character of a line. Nearly every
// line begins with a character that starts one keyword of a table or none,
// so the keyword tests of a line cost one look into an index and at most a
// comparison or two, instead of one comparison for every row.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numbering/shared/option_values.h"

namespace shared {

/// The rows of a keyword table of up to 32 rows, by the first character of
/// their keywords: bit i of `rows[c]` stands for row i.
template <std::size_t N>
struct KeywordIndex {
  static_assert(N <= 32, "a row is one bit of a 32-bit word");
  std::array<std::uint32_t, 256> rows{};
  std::array<std::string_view, N> keywords{};

  /// The first row, in table order, whose keyword `text` begins with as
  /// ComparePrefix finds it; -1 when there is none.
  int Find(const char* text) const {
    // ComparePrefix's test of the first character, for keywords that begin
    // with a capital or with no letter at all.
    const char first = IsOn(CaseSensitive) ? text[0] : UpperCase(text[0]);
    for (std::uint32_t candidates = rows[static_cast<unsigned char>(first)]; candidates != 0;
         candidates &= candidates - 1) {
      const int row = std::countr_zero(candidates);
      if (Begins(text, keywords[static_cast<std::size_t>(row)])) return row;
    }
    return -1;
  }

 private:
  // ComparePrefix from the second character on, for a keyword without
  // small letters: the line's character, upper-cased unless CaseSensitive,
  // is the keyword's. A line that ends first differs at its zero.
  static bool Begins(const char* text, std::string_view keyword) {
    const bool exact = IsOn(CaseSensitive);
    for (std::size_t at = 1; at < keyword.size(); ++at) {
      if ((exact ? text[at] : UpperCase(text[at])) != keyword[at]) return false;
    }
    return true;
  }
};

/// Indexes a table by the keyword `keywordOf` gives each row (an empty one
/// is never found). A keyword that holds a small letter stops the build:
/// Find upper-cases the line's characters, not the keyword's.
template <typename Row, std::size_t N, typename KeywordOf>
constexpr KeywordIndex<N> IndexKeywords(const Row (&table)[N], KeywordOf keywordOf) {
  KeywordIndex<N> index;
  for (std::size_t row = 0; row < N; ++row) {
    const std::string_view keyword = keywordOf(table[row]);
    index.keywords[row] = keyword;
    if (keyword.empty()) continue;
    for (char c : keyword) {
      if (c >= 'a' && c <= 'z') throw "a keyword holds a small letter";
    }
    index.rows[static_cast<unsigned char>(keyword[0])] |= std::uint32_t{1} << row;
  }
  return index;
}

}  // namespace shared
