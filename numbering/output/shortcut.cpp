/*
 * Turns a PrintMessage statement that carries its own text into a MESSAGE block in the .MSG file
 * and leaves the block's number in the statement. OutputPass calls ShortCutMessage after
 * SubstituteLine, so the text on the line already has its labels replaced. Numbers run down from
 * the version's last message number towards the labelled messages, which are numbered upwards.
 */
#include <cstdio>
#include <cstring>

#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace output {

using source::LineBuffer;
using source::Statement;

std::int16_t ShortCutCount = 0;

namespace {

std::int16_t NextShortCutNumber = -1;  // -1 until the first short-cut message

constexpr const char* kKeyword = "PrintMessage";
constexpr int kKeywordLength = 12;

// The keyword matches in any letter case, whatever CaseSensitive says.
bool IsPrintMessage(const char* text) {
  // A text shorter than the keyword fails at its terminating zero, so nothing behind it is read.
  for (int i = 0; i < kKeywordLength; ++i) {
    if (shared::UpperCase(text[i]) != shared::UpperCase(kKeyword[i])) return false;
  }
  return true;
}

// Puts `number` at `at` in LineBuffer, ending the line there; a line that
// would outgrow the buffer ends the run like any other expansion.
void PutNumber(int at, const char* format, int number) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, format, number);
  if (static_cast<std::size_t>(at) + static_cast<std::size_t>(length) > shared::kLineLimit) {
    console::ReportFatal(console::ExpansionTooLong, nullptr, Statement());
  }
  source::CutLine(at);
  source::ReplaceInLine(at, at, digits, static_cast<std::size_t>(length));
}

void Write(const char* text) {
  WriteOutput(Msg, text, Statement());
}

}  // namespace

void ResetShortCuts() {
  NextShortCutNumber = -1;
  ShortCutCount = 0;
}

bool ShortCutMessage() {
  if (!IsPrintMessage(Statement())) return false;
  // The line is edited below: its number takes the text's place.
  const char* start = source::EditableLine() + source::LineStart;
  // Without an opening delimiter, only a keyword followed by nothing but blanks counts; its text
  // is then the lines below, up to the END_ line. "PrintMessage 12" is left alone.
  const char* opening = std::strchr(start, shared::MessageOpen());
  if (opening == nullptr) {
    for (const char* c = start + kKeywordLength; *c; ++c) {
      if (*c != ' ') return false;
    }
  }

  const labels::LabelKind& messages = labels::LabelKinds[labels::Message];
  if (NextShortCutNumber == -1) NextShortCutNumber = messages.lastNumber[shared::Version()];
  int highestLabelled =
      labels::FirstNumber(labels::Message) + labels::LabelStore[labels::Message].count - 1;
  // With labelled messages 1 to 3, number 4 is the last one a short-cut can take; 3 ends the run.
  if (NextShortCutNumber <= highestLabelled) {
    console::ReportFatal(messages.tooManyDiagnostic, nullptr, Statement());
  }
  EnsureOpen(Msg);
  const int line = shared::LineNumber;
  const int column = source::LineStart;
  char header[32];
  std::snprintf(header, sizeof header, "MESSAGE %d\n", NextShortCutNumber);
  Write(header);

  if (opening != nullptr) {
    const char* text = opening + 1;
    // The last closing delimiter ends the text, so earlier ones stay part of it.
    const char* closing = std::strrchr(text, shared::MessageClose());
    if (closing == nullptr) {
      console::ReportDiagnostic(console::NoClosingMessageDelimiter, nullptr, Statement());
    } else {
      source::CutLine(static_cast<int>(closing - LineBuffer));
    }
    Write(text);
    Write("\n");
    // Must follow the writing: the number overwrites the text in LineBuffer.
    PutNumber(static_cast<int>(opening - LineBuffer), "%d", NextShortCutNumber);
  } else {
    // NextLine replaces the current line, so the statement is set aside until its number can be
    // appended.
    source::SaveLine();
    while (source::NextLine()) {
      if (source::IsBlockEnd(Statement())) break;
      // Labels replaced here add to the LabelComment of the PrintMessage line.
      SubstituteLine(source::LineStart);
      Write(source::CurrentLine);
      Write("\n");
    }
    source::RestoreLine();
    PutNumber(static_cast<int>(std::strlen(LineBuffer)), " %d", NextShortCutNumber);
  }
  Write("END_MESSAGE\n\n");
  if (shared::Watcher.shortCut != nullptr)
    shared::Watcher.shortCut(NextShortCutNumber, line, column);
  --NextShortCutNumber;
  ++ShortCutCount;
  return true;
}

}  // namespace output
