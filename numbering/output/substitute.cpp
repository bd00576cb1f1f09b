#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/labels/reference.h"
#include "numbering/output/output.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/position.h"
#include "numbering/shared/text.h"
#include "numbering/source/source.h"

namespace output {

using source::LineBuffer;
using source::Statement;

char LabelComment[shared::kLineSize];
int ConvertedCount = 0;

namespace {

/// Replacements in one line beyond which the line is taken for a macro
/// that refers to itself.
constexpr int ReplacementCap = 30;

/// Replaces one reference; returns the position behind the inserted text,
/// or -1 when the reference was left as it was.
int SubstituteReference(int open, int close);

char LabelText[shared::kLineSize];  // the label of the reference being replaced
bool OneAtATime = false;            // every line replaced by SubstituteFrom (ReplaceOneAtATime)

// Appends " <open><label><close>" to LabelComment while it has room; a piece
// that does not fit is left out.
void CommentLabel(const char* label, std::size_t length, char open, char close) {
  std::size_t used = std::strlen(LabelComment);
  std::size_t piece = length + 3;
  if (used + piece > shared::kLineLimit) return;
  char* at = LabelComment + used;
  *at++ = ' ';
  *at++ = open;
  std::memcpy(at, label, length);
  at += length;
  *at++ = close;
  *at = '\0';
}

void CommentLabel(const char* label, char open, char close) {
  CommentLabel(label, std::strlen(label), open, close);
}

// The decimal text of every label number, made once: a reference costs a copy.
struct NumberText {
  char digits[3];
  std::uint8_t length;
};
constexpr int kNumberTexts = 1000;
constexpr auto kNumbers = [] {
  std::array<NumberText, kNumberTexts> table{};
  for (int number = 0; number < kNumberTexts; ++number) {
    NumberText& text = table[number];
    text.length = number >= 100 ? 3 : number >= 10 ? 2 : 1;
    for (int at = text.length - 1, rest = number; at >= 0; --at, rest /= 10) {
      text.digits[at] = static_cast<char>('0' + rest % 10);
    }
  }
  return table;
}();

}  // namespace

void ResetSubstitution() {
  LabelComment[0] = LabelText[0] = '\0';
  ConvertedCount = 0;
  OneAtATime = false;
}

void ReplaceOneAtATime(bool on) {
  OneAtATime = on;
}

void ClearLabelComment() {
  LabelComment[0] = '\0';
}

namespace {

// Replaces references from `search` on, one at a time in place: the way of
// every line that the single pass below hands over (a diagnostic to show, a
// reference that runs across a macro's end), after `made` replacements.
void SubstituteFrom(int search, int made) {
  const char open = shared::LabelOpen();
  const char close = shared::LabelClose();
  for (;;) {
    const char* const stop = LineBuffer + std::strlen(LineBuffer);
    const labels::Reference reference =
        labels::FindReference(LineBuffer + search, stop, open, close);
    if (reference.opening == nullptr) return;
    if (!reference.Closed(stop)) {
      console::ReportDiagnostic(console::NoClosingDelimiter, nullptr, reference.opening);
      return;
    }
    int openAt = static_cast<int>(reference.opening - LineBuffer);
    int closeAt = static_cast<int>(reference.closing - LineBuffer);
    int behind = SubstituteReference(openAt, closeAt);
    if (behind < 0) {
      search = closeAt + 1;
      continue;
    }
    if (++made > ReplacementCap) {
      console::ReportDiagnostic(console::MacroRecursion, nullptr, Statement());
      return;
    }
    ++ConvertedCount;
    // Off, the inserted text is searched again: macros may hold references.
    search = shared::IsOn(shared::StaticMacros) ? behind : openAt;
  }
}

// One pass from left to right. The line as replaced so far grows from the
// left of LineBuffer, over text already read; what is still to be read lies
// to its right, with the text of a macro that is searched again put in front
// of it. A replacement that would not fit in the gap between the two moves
// the unread text to the end of the buffer first, once. The two halves,
// joined, are at every step the line that replacing one reference at a time
// would give, so that at anything out of the ordinary the line is joined and
// SubstituteFrom goes on from there.
std::size_t ReplaceLine(int start) {
  const char open = shared::LabelOpen();
  const char close = shared::LabelClose();
  // A number holding the opening delimiter would be searched again; a
  // watcher is told of each reference where it stood.
  if (OneAtATime || (open >= '0' && open <= '9') || shared::Watched) {
    source::EditableLine();
    SubstituteFrom(start, 0);
    return std::strlen(LineBuffer);
  }
  // A line without a reference stays where the reader has it.
  const char* const read = source::CurrentLine;
  std::size_t end = source::LineLength();
  const char* const first = labels::FindOpening(read + start, read + end, open);
  if (first == nullptr) return end;
  const bool searchMacros = !shared::IsOn(shared::StaticMacros);
  const bool document = shared::IsOn(shared::Document);
  const int version = shared::Version();
  const std::size_t firstAt = static_cast<std::size_t>(first - read);
  char* const line = source::EditableLine();
  std::size_t built = firstAt;  // line[0, built): replaced
  std::size_t next = built;     // line[next, end): to be read
  int made = 0;
  bool handOver = false;
  // line[next] is a reference at the top of each round, the first one found above.
  for (;;) {
    const char* const opening = line + next;
    const char* closing;
    labels::Kind kind;
    int index;
    if (made == ReplacementCap ||
        !labels::LookUpReference(opening + 1, line + end, close, closing, kind, index)) {
      handOver = true;  // a diagnostic to show, or the cap reached
      break;
    }
    const std::size_t labelLength = static_cast<std::size_t>(closing - opening - 1);
    const std::size_t behind = static_cast<std::size_t>(closing + 1 - line);
    if (kind != labels::Define) {
      const int number = labels::LabelKinds[kind].firstNumber[version] + index;
      if (number < 0 || number >= kNumberTexts ||
          built + kNumbers[number].length + (end - behind) >= shared::kLineLimit) {
        handOver = true;  // ExpansionTooLong, on a line that was full already
        break;
      }
      // A number is never longer than its reference ("[x]" and more): its
      // three places are copied whole, over the reference.
      if (document) CommentLabel(opening + 1, labelLength, open, close);
      std::memcpy(line + built, kNumbers[number].digits, sizeof kNumbers[number].digits);
      built += kNumbers[number].length;
      next = behind;
    } else {
      const char* replacement = labels::MacroTexts[index];
      const std::size_t replacementLength = labels::MacroLengths[index];
      if (built + replacementLength + (end - behind) >= shared::kLineLimit) {
        handOver = true;  // ExpansionTooLong
        break;
      }
      if (document) CommentLabel(opening + 1, labelLength, open, close);
      next = behind;
      if (built + replacementLength > next) {
        const std::size_t unread = end - next;
        std::memmove(line + shared::kLineLimit - unread, line + next, unread);
        next = shared::kLineLimit - unread;
        end = shared::kLineLimit;
      }
      if (searchMacros) {
        next -= replacementLength;
        std::memcpy(line + next, replacement, replacementLength);
      } else {
        std::memcpy(line + built, replacement, replacementLength);
        built += replacementLength;
      }
    }
    labels::CountReference(kind, index);
    ++made;
    ++ConvertedCount;
    // The text up to the next reference: found where it lies while nothing
    // has to move, else moved as it is looked at.
    if (built == next) {
      const char* const found = labels::FindOpening(line + next, line + end, open);
      if (found == nullptr) break;
      built = next = static_cast<std::size_t>(found - line);
    } else {
      char* to = line + built;
      const char* const stop = line + end;
      const char* const from = labels::CopyToOpening(to, line + next, stop, open);
      built = static_cast<std::size_t>(to - line);
      next = static_cast<std::size_t>(from - line);
      if (from == stop) break;
    }
  }
  if (next != built) std::memmove(line + built, line + next, end - next);
  const std::size_t length = built + end - next;
  line[length] = '\0';
  if (!handOver) return length;
  SubstituteFrom(static_cast<int>(built), made);
  return std::strlen(LineBuffer);
}

}  // namespace

std::size_t SubstituteLine(int start) {
  const int before = ConvertedCount;
  const std::size_t length = ReplaceLine(start);
  // The running count is drawn once for the replacements of the line, which
  // ever way they were made: each drawing covers the one before it (the
  // numbers only grow), so the screen shows what one drawing for each
  // replacement would leave.
  if (ConvertedCount != before && !console::OutputRedirected) {
    console::Draw(console::ColourRole::Progress, nullptr, ConvertedCount, 0);
  }
  return length;
}

namespace {

int SubstituteReference(int open, int close) {
  std::size_t labelLength = static_cast<std::size_t>(close - open - 1);
  std::memcpy(LabelText, LineBuffer + open + 1, labelLength);
  LabelText[labelLength] = '\0';
  if (labelLength == 0) {
    console::ReportDiagnostic(console::NullLabel, nullptr, Statement());
    return -1;
  }
  labels::Kind kind;
  int index;
  if (!labels::FindLabel(LabelText, kind, index)) {
    console::ReportDiagnostic(console::LabelNotDefined, nullptr, LineBuffer + open);
    return -1;
  }
  if (shared::IsOn(shared::Document)) {
    CommentLabel(LabelText, shared::LabelOpen(), shared::LabelClose());
  }
  char number[8];
  const char* replacement = number;
  std::size_t replacementLength;
  if (kind == labels::Define) {
    replacement = labels::MacroTexts[index];
    replacementLength = std::strlen(replacement);
  } else {
    replacementLength = static_cast<std::size_t>(
        std::to_chars(number, number + sizeof number, labels::FirstNumber(kind) + index).ptr -
        number);
  }
  // The tail is moved in place, behind where the replacement will end.
  const char* tail = LineBuffer + close + 1;
  std::size_t tailLength = std::strlen(tail);
  if (static_cast<std::size_t>(open) + replacementLength + tailLength >= shared::kLineLimit) {
    console::ReportFatal(console::ExpansionTooLong, nullptr, Statement());
  }
  if (shared::Watcher.referenced != nullptr) {
    shared::Watcher.referenced(kind, index, shared::LineNumber, source::OriginOf(open + 1, close));
  }
  source::ReplaceInLine(open, close + 1, replacement, replacementLength);
  labels::CountReference(kind, index);
  return open + static_cast<int>(replacementLength);
}

}  // namespace

}  // namespace output
