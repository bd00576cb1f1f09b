/*
 * Maps byte offsets to lines and columns and back, for two ways of cutting the same bytes into
 * lines. IndexLines fills both tables of a Text; the other functions look up a line's start there
 * and walk on from it. The tables hold offsets, so they must be made again after a change to the
 * bytes and before the next lookup. Editor lines count from 0, reader lines from 1, and a byte
 * offset links the two.
 */
#include "language-server/text.h"

#include <algorithm>
#include <cstring>

#include "numbering/shared/limits.h"

namespace lsp {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kCtrlZ = 26;

// The width of the character that begins at `at`, moving `at` behind it.
int Width(const Text& text, std::size_t& at, Columns columns) {
  char32_t character;
  if (text.page == CodePage::Utf8) {
    character = NextCharacter(text.bytes, at);
  } else {
    character = CharacterOf(text.page, static_cast<std::uint8_t>(text.bytes[at]));
    ++at;
  }
  if (columns == Columns::Utf16) return character > 0xFFFF ? 2 : 1;
  return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}

std::size_t LineEnd(const Text& text, int line) {
  if (line + 1 < static_cast<int>(text.editorLines.size())) {
    std::size_t end = text.editorLines[static_cast<std::size_t>(line) + 1];
    // Back over the line end: LF, CR or CR LF.
    if (end > 0 && text.bytes[end - 1] == '\n') --end;
    if (end > 0 && text.bytes[end - 1] == kCarriageReturn) --end;
    return std::max<std::size_t>(end, text.editorLines[static_cast<std::size_t>(line)]);
  }
  return text.bytes.size();
}

}  // namespace

void IndexLines(Text& text) {
  const std::string& bytes = text.bytes;
  text.editorLines.assign(1, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A CR before a LF adds no line, as the LF will: "a\r\nb" gives the starts 0 and 3.
    if (bytes[i] == '\n' ||
        (bytes[i] == kCarriageReturn && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      text.editorLines.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  IndexReaderLines(text);
}

void IndexReaderLines(Text& text) {
  const std::string& bytes = text.bytes;
  // KORVEL's reader: up to and including a line feed, at most kLineLimit
  // characters with the carriage returns not counted; a Ctrl-Z ends all.
  text.readerLines.clear();
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size && bytes[at] != kCtrlZ) {
    text.readerLines.push_back(static_cast<std::uint32_t>(at));
    // The usual line: its line feed near, no carriage return or Ctrl-Z before it.
    const std::size_t window = std::min(size - at, shared::kLineLimit);
    if (const void* feed = std::memchr(data + at, '\n', window)) {
      const std::size_t length =
          static_cast<std::size_t>(static_cast<const char*>(feed) - (data + at));
      if (std::memchr(data + at, kCarriageReturn, length) == nullptr &&
          std::memchr(data + at, kCtrlZ, length) == nullptr) {
        // Without carriage returns, bytes and characters are the same number, so the line with its
        // feed fits in kLineLimit.
        at += length + 1;
        continue;
      }
    }
    std::size_t taken = 0;
    while (at < size && taken < shared::kLineLimit) {
      char c = bytes[at];
      // Left unconsumed, so that the outer loop meets the Ctrl-Z and ends too.
      if (c == kCtrlZ) break;
      ++at;
      if (c == kCarriageReturn) continue;
      // The line feed counts as well: text that alone fills kLineLimit leaves its feed to begin
      // the next piece.
      ++taken;
      if (c == '\n') break;
    }
    // Carriage returns behind a full piece are dropped before the next.
    if (taken == shared::kLineLimit) {
      while (at < size && bytes[at] == kCarriageReturn) ++at;
    }
  }
}

std::size_t ReaderOffset(const Text& text, int line, int column) {
  if (line < 1 || line > static_cast<int>(text.readerLines.size())) return text.bytes.size();
  std::size_t at = text.readerLines[static_cast<std::size_t>(line) - 1];
  // No carriage return up to the column: the column is the offset.
  const std::size_t reach = std::min(text.bytes.size() - at, static_cast<std::size_t>(column));
  if (std::memchr(text.bytes.data() + at, kCarriageReturn, reach) == nullptr) return at + reach;
  // Columns count from 0 and pass over carriage returns: column 2 of "a\rbc" is offset 3, the c.
  for (int taken = 0; at < text.bytes.size(); ++at) {
    if (text.bytes[at] == kCarriageReturn) continue;
    if (taken == column) break;
    ++taken;
  }
  return at;
}

std::string ReaderLine(const Text& text, int line) {
  std::string out;
  if (line < 1 || line > static_cast<int>(text.readerLines.size())) return out;
  std::size_t at = text.readerLines[static_cast<std::size_t>(line) - 1];
  std::size_t end = static_cast<std::size_t>(line) < text.readerLines.size()
                        ? text.readerLines[static_cast<std::size_t>(line)]
                        : text.bytes.size();
  for (; at < end; ++at) {
    char c = text.bytes[at];
    // The last line's range runs to the end of the bytes, so a Ctrl-Z and what follows it must be
    // cut off here.
    if (c == kCtrlZ || c == '\n') break;
    if (c != kCarriageReturn) out += c;
  }
  return out;
}

Position PositionOf(const Text& text, std::size_t offset, Columns columns) {
  offset = std::min(offset, text.bytes.size());
  auto after = std::upper_bound(text.editorLines.begin(), text.editorLines.end(), offset);
  int line = static_cast<int>(after - text.editorLines.begin()) - 1;
  std::size_t at = text.editorLines[static_cast<std::size_t>(line)];
  std::size_t end = std::min(offset, LineEnd(text, line));
  int character = 0;
  while (at < end) character += Width(text, at, columns);
  return {line, character};
}

std::size_t OffsetOf(const Text& text, Position position, Columns columns) {
  if (position.line < 0) return 0;
  if (position.line >= static_cast<int>(text.editorLines.size())) return text.bytes.size();
  std::size_t at = text.editorLines[static_cast<std::size_t>(position.line)];
  std::size_t end = LineEnd(text, position.line);
  for (int character = 0; at < end;) {
    std::size_t next = at;
    int width = Width(text, next, columns);
    // A column inside a wide character gives that character's first byte: if a surrogate pair
    // opens the line, column 1 gives the line's start.
    if (character + width > position.character) break;
    character += width;
    at = next;
  }
  return at;
}

// The view points into text.bytes, so it holds only until those bytes change or the Text goes.
std::string_view EditorLine(const Text& text, int line) {
  if (line < 0 || line >= static_cast<int>(text.editorLines.size())) return {};
  std::size_t start = text.editorLines[static_cast<std::size_t>(line)];
  return std::string_view(text.bytes).substr(start, LineEnd(text, line) - start);
}

}  // namespace lsp
