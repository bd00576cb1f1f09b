/*
 * Converts between the bytes of a source and the editor's UTF-8. For the two single-byte pages,
 * bytes below 128 stand for themselves and the upper half goes through a table: straight by index
 * when decoding, by binary search in a sorted copy when encoding. EncodeText takes its characters
 * from NextCharacter, and DecodeBytes builds its text with CharacterOf and AppendUtf8. For Utf8
 * both hand the bytes through unchanged and unchecked. Nothing here keeps state between calls.
 */
#include "language-server/codepage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace lsp {

namespace {

// clang-format off
// The characters of bytes 128 to 255.
constexpr char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
constexpr char16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

using Reverse = std::array<std::pair<char16_t, std::uint8_t>, 128>;

// Pairs each character with its byte (entry 0 with byte 128, entry 127 with byte 255) and sorts by
// character, the order that the lower_bound in EncodeText depends on.
constexpr Reverse ReverseOf(const char16_t (&table)[128]) {
  Reverse reverse{};
  for (int i = 0; i < 128; ++i) reverse[i] = {table[i], static_cast<std::uint8_t>(128 + i)};
  std::sort(reverse.begin(), reverse.end());
  return reverse;
}

// Built at compile time from the tables above, so a change to a table carries over to its reverse
// by itself.
constexpr Reverse kReverse437 = ReverseOf(kCp437);
constexpr Reverse kReverse850 = ReverseOf(kCp850);

}  // namespace

CodePage CodePageNamed(std::string_view name) {
  // Dashes and underscores are dropped and letters lowered, so "CP-850" and "cp_850" both become
  // "cp850" before the comparison.
  std::string plain;
  for (char c : name) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (plain == "cp850" || plain == "ibm850") return CodePage::Cp850;
  if (plain == "utf8") return CodePage::Utf8;
  return CodePage::Cp437;
}

char32_t CharacterOf(CodePage page, std::uint8_t byte) {
  if (byte < 128 || page == CodePage::Utf8) return byte;
  // The upper half starts at entry 0: byte 130 reads entry 2.
  return page == CodePage::Cp850 ? kCp850[byte - 128] : kCp437[byte - 128];
}

// `at` must lie inside the text, as the first byte is read without a test. `at` moves by at least
// one on every path, so a loop over the text comes to an end.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const auto first = static_cast<std::uint8_t>(text[at]);
  // The leading bits of the first byte tell how many bytes follow; 4 marks a byte that cannot
  // begin a character.
  const std::size_t extra = first < 0x80           ? 0
                            : (first >> 5) == 0x06 ? 1
                            : (first >> 4) == 0x0E ? 2
                            : (first >> 3) == 0x1E ? 3
                                                   : 4;
  // A sequence that the end of the text cuts short is treated like a bad first byte: only one byte
  // is consumed.
  if (extra == 0 || extra == 4 || at + extra >= text.size()) {
    ++at;
    return first;
  }
  // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t character = first & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    // Only the first byte is given up here, so the byte that broke the sequence is looked at
    // afresh by the next call.
    if ((next & 0xC0) != 0x80) {
      ++at;
      return first;
    }
    character = (character << 6) | (next & 0x3F);
  }
  at += extra + 1;
  return character;
}

// Each following byte carries six bits under the mark 0x80, the highest bits first: 0xE9 becomes
// C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string EncodeText(CodePage page, std::string_view text) {
  if (page == CodePage::Utf8) return std::string(text);
  const Reverse& reverse = page == CodePage::Cp850 ? kReverse850 : kReverse437;
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // Most of a source is plain ASCII, taken a run at a time.
    std::size_t run = at;
    while (run < text.size() && static_cast<std::uint8_t>(text[run]) < 0x80) ++run;
    bytes.append(text, at, run - at);
    at = run;
    if (at == text.size()) break;
    // A stray byte comes back as its own number and is then looked up like the character of that
    // number.
    char32_t c = NextCharacter(text, at);
    if (c < 128) {
      bytes += static_cast<char>(c);
      continue;
    }
    // The bytes in the table are 128 or more, so a key with byte 0 sorts just before the entry of
    // the same character and the search lands on that entry.
    auto found = std::lower_bound(reverse.begin(), reverse.end(),
                                  std::pair<char16_t, std::uint8_t>(static_cast<char16_t>(c), 0));
    // The key was cut to 16 bits, but the entry is compared with the whole character, so 0x100E9
    // is not taken for 0xE9.
    bool known = c <= 0xFFFF && found != reverse.end() && found->first == c;
    bytes += known ? static_cast<char>(found->second) : '?';
  }
  return bytes;
}

std::string DecodeBytes(CodePage page, std::string_view bytes) {
  if (page == CodePage::Utf8) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(text, CharacterOf(page, static_cast<std::uint8_t>(b)));
  return text;
}

}  // namespace lsp
