// Positions in a file's bytes as KORVEL reads them and as the editor counts
// them: KORVEL's line is what its reader delivers (carriage returns dropped,
// a Ctrl-Z ends the file, a line of more than 1,022 characters in pieces);
// the editor's line ends at a line feed, a carriage return or both, and its
// columns count UTF-16 code units (or UTF-8 bytes) of the characters that
// the bytes stand for in the source's code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language-server/codepage.h"

namespace lsp {

struct Position {
  int line = 0;
  int character = 0;
};

struct Range {
  Position start, end;
};

/// How the editor counts columns.
enum class Columns { Utf16, Utf8 };

/// A file's bytes with both kinds of line over them.
struct Text {
  std::string bytes;
  CodePage page = CodePage::Cp437;
  std::vector<std::uint32_t> editorLines;  // where each editor line begins
  std::vector<std::uint32_t> readerLines;  // where each line KORVEL reads begins (line n at n - 1)
};

/// Makes the two line tables of `text.bytes`.
void IndexLines(Text& text);

/// Makes the table of KORVEL's lines alone.
void IndexReaderLines(Text& text);

/// The byte at `column` of KORVEL's line `line` (1 for the first), its
/// carriage returns skipped; the end of the bytes for a line not there.
std::size_t ReaderOffset(const Text& text, int line, int column);

/// The bytes of KORVEL's line `line`, as read (carriage returns dropped).
std::string ReaderLine(const Text& text, int line);

/// The editor's position of the byte at `offset`.
Position PositionOf(const Text& text, std::size_t offset, Columns columns);

/// The byte at the editor's position (the line's end for a column past it).
std::size_t OffsetOf(const Text& text, Position position, Columns columns);

/// The editor's line `line`, as bytes, without its line end.
std::string_view EditorLine(const Text& text, int line);

}  // namespace lsp
