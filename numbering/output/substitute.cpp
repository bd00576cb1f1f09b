#include <charconv>
#include <cstdio>
#include <cstring>

#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"
#include "numbering/shared/option_values.h"
#include "numbering/source/source.h"

namespace output {

using source::LineBuffer;
using source::Statement;

char LabelComment[shared::kLineSize];
int ConvertedCount = 0;

namespace {

char LabelText[shared::kLineSize];  // the label of the reference being replaced

// Appends " <open><label><close>" to LabelComment while it has room; a piece
// that does not fit is left out.
void CommentLabel(const char* label, char open, char close) {
  std::size_t used = std::strlen(LabelComment);
  std::size_t piece = std::strlen(label) + 3;
  if (used + piece > shared::kLineLimit) return;
  std::snprintf(LabelComment + used, sizeof LabelComment - used, " %c%s%c", open, label, close);
}

}  // namespace

void ResetSubstitution() {
  LabelComment[0] = LabelText[0] = '\0';
  ConvertedCount = 0;
}

void ClearLabelComment() {
  LabelComment[0] = '\0';
}

void SubstituteLine(int start) {
  const char open = shared::LabelOpen();
  const char close = shared::LabelClose();
  int made = 0;
  int search = start;
  for (;;) {
    const char* opening = std::strchr(LineBuffer + search, open);
    if (opening == nullptr) return;
    const char* closing = std::strchr(opening + 1, close);
    if (closing == nullptr) {
      console::ReportDiagnostic(console::NoClosingDelimiter, nullptr, opening);
      return;
    }
    int openAt = static_cast<int>(opening - LineBuffer);
    int behind = SubstituteReference(openAt, static_cast<int>(closing - LineBuffer));
    if (behind < 0) {
      search = static_cast<int>(closing - LineBuffer) + 1;
      continue;
    }
    if (++made > ReplacementCap) {
      console::ReportDiagnostic(console::MacroRecursion, nullptr, Statement());
      return;
    }
    ++ConvertedCount;
    if (!console::OutputRedirected) {
      // "%d\r", drawn for every replacement: made without a format.
      char count[16];
      char* end = std::to_chars(count, count + sizeof count - 1, ConvertedCount).ptr;
      *end++ = '\r';
      console::SetRole(console::ColourRole::Progress);
      console::ConsoleWrite(count, static_cast<std::size_t>(end - count));
    }
    // Off, the inserted text is searched again: macros may hold references.
    search = shared::IsOn(shared::StaticMacros) ? behind : openAt;
  }
}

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
  source::ReplaceInLine(open, close + 1, replacement, replacementLength);
  labels::CountReference(kind, index);
  return open + static_cast<int>(replacementLength);
}

}  // namespace output
