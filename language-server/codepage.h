// The code pages a source may be written in, and the bytes of an editor's
// text in one of them: KORVEL reads bytes, the editor holds characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lsp {

enum class CodePage { Cp437, Cp850, Utf8 };

/// The code page a setting names ("cp437", "cp850", "utf8"; letter case and
/// a "-" ignored); Cp437 for any other.
CodePage CodePageNamed(std::string_view name);

/// The character that `byte` stands for in `page` (Utf8: bytes 128 to 255
/// are parts of characters, each taken as itself here).
char32_t CharacterOf(CodePage page, std::uint8_t byte);

/// The bytes of UTF-8 `text` in `page`, one byte per character for the
/// single-byte pages (a character the page lacks becomes "?").
std::string EncodeText(CodePage page, std::string_view text);

/// Decodes the UTF-8 character at `text[at]` and moves `at` behind it; a
/// byte that begins no valid character stands for itself.
char32_t NextCharacter(std::string_view text, std::size_t& at);

/// Appends `character` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t character);

/// The text of `bytes` in `page`, as UTF-8.
std::string DecodeBytes(CodePage page, std::string_view bytes);

}  // namespace lsp
