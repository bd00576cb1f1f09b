/*
 * Rewrites input bytes so that a terminal prints them instead of acting on them, one byte at a
 * time with no state carried between bytes. AppendShownInput sizes the string and leaves the
 * conversion to ShowInput, which outside Windows asks LocaleIsUtf8 whether high bytes go out as
 * UTF-8 built from the code page table. That answer is settled at the first call and kept, so
 * later changes to the environment have no effect.
 */
#include "host/shown_text.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace internal {

// clang-format off
const std::uint16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// clang-format on

}  // namespace internal

namespace {

/// True when a locale name says UTF-8, in any of its usual spellings.
bool NamesUtf8(const char* locale) {
  for (const char* at = locale; *at != '\0'; ++at) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Near the end of the name these tests stop at the terminating zero, so nothing behind it is
    // read.
    if (lower(at[0]) != 'u' || lower(at[1]) != 't' || lower(at[2]) != 'f') continue;
    const char* digits = at[3] == '-' || at[3] == '_' ? at + 4 : at + 3;
    // The 8 must stand alone as a number: "UTF-8" and "utf8" match, "utf-16" and "utf80" do not.
    if (digits[0] == '8' && (digits[1] < '0' || digits[1] > '9')) return true;
  }
  return false;
}

}  // namespace

bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    // The first of these that is set and not empty decides, as for setlocale.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') return NamesUtf8(value);
    }
    return false;
  }();
  return utf8;
}

std::size_t ShowInput(const char* text, std::size_t length, char* shown) {
  char* out = shown;
#ifndef _WIN32
  const bool utf8 = LocaleIsUtf8();
#endif
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Flipping bit 6 gives the character after the caret: 0x09 becomes 'I', 0x7F becomes '?'.
    if (c < 0x20 || c == 0x7F) {
      *out++ = '^';
      *out++ = static_cast<char>(c ^ 0x40);
      continue;
    }
#ifndef _WIN32
    if (c >= 0x80 && utf8) {
      const unsigned code = internal::kCodePage437[c - 0x80];
      // No code in the table needs more than three bytes: 0x00C7 becomes C3 87, and 0x2500 becomes
      // E2 94 80.
      if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
      } else {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      }
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
      continue;
    }
    if (c >= 0x80 && c < 0xA0) {
      *out++ = 'M';
      *out++ = '-';
      *out++ = '^';
      *out++ = static_cast<char>((c & 0x7F) ^ 0x40);
      continue;
    }
#endif
    *out++ = static_cast<char>(c);
  }
  return static_cast<std::size_t>(out - shown);
}

void AppendShownInput(std::string& shown, const char* text, std::size_t length) {
  const std::size_t at = shown.size();
  // Makes room for the worst case, four bytes from one, then cuts back to what was written.
  // Growing may move the string's storage, so text must not point into shown.
  shown.resize(at + 4 * length);
  shown.resize(at + ShowInput(text, length, shown.data() + at));
}

}  // namespace host
