#include <cstdio>
#include <cstring>

#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"
#include "numbering/shared/option_values.h"
#include "numbering/source/source.h"

namespace output {

using source::LineBuffer;
using source::Statement;

std::int16_t NextShortCutNumber = -1;
std::int16_t ShortCutCount = 0;

namespace {

constexpr const char* kKeyword = "PrintMessage";
constexpr int kKeywordLength = 12;
constexpr std::size_t kLineLimit = shared::kLineSize - 1;

char SavedLine[shared::kLineSize];
int SavedLineStart = 0;

// The keyword matches in any letter case, whatever CaseSensitive says.
bool IsPrintMessage(const char* text) {
  for (int i = 0; i < kKeywordLength; ++i) {
    if (shared::UpperCase(text[i]) != shared::UpperCase(kKeyword[i])) return false;
  }
  return true;
}

// Puts `number` at `at` in LineBuffer, ending the line there; a line that
// would outgrow the buffer ends the run like any other expansion.
void PutNumber(char* at, const char* format, int number) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, format, number);
  if (static_cast<std::size_t>(at - LineBuffer) + static_cast<std::size_t>(length) > kLineLimit) {
    console::ReportDiagnostic(console::ExpansionTooLong, nullptr, Statement());
  }
  std::memcpy(at, digits, static_cast<std::size_t>(length) + 1);
}

void Write(const char* text) {
  WriteOutput(Msg, text, Statement());
}

}  // namespace

void ShortCutMessage() {
  char* start = Statement();
  if (!IsPrintMessage(start)) return;
  char* opening = std::strchr(start, shared::MessageOpen());
  if (opening == nullptr) {
    for (const char* c = start + kKeywordLength; *c; ++c) {
      if (*c != ' ') return;
    }
  }

  const labels::LabelKind& messages = labels::LabelKinds[labels::Message];
  if (NextShortCutNumber == -1) NextShortCutNumber = messages.lastNumber[shared::Version()];
  int highestLabelled = labels::FirstNumber(labels::Message) + messages.count - 1;
  if (NextShortCutNumber <= highestLabelled) {
    console::ReportDiagnostic(messages.tooManyDiagnostic, nullptr, Statement());
  }
  EnsureOpen(Msg);
  char header[32];
  std::snprintf(header, sizeof header, "MESSAGE %d\n", NextShortCutNumber);
  Write(header);

  if (opening != nullptr) {
    char* text = opening + 1;
    char* closing = std::strrchr(text, shared::MessageClose());
    if (closing == nullptr) {
      console::ReportDiagnostic(console::NoClosingMessageDelimiter, nullptr, Statement());
    } else {
      *closing = '\0';
    }
    Write(text);
    Write("\n");
    PutNumber(opening, "%d", NextShortCutNumber);
  } else {
    std::memcpy(SavedLine, LineBuffer, sizeof SavedLine);
    SavedLineStart = source::LineStart;
    while (source::NextLine()) {
      if (shared::ComparePrefix(Statement(), "END_", 4) == 0) break;
      SubstituteLine(source::LineStart);
      Write(LineBuffer);
      Write("\n");
    }
    std::memcpy(LineBuffer, SavedLine, sizeof SavedLine);
    source::LineStart = SavedLineStart;
    PutNumber(LineBuffer + std::strlen(LineBuffer), " %d", NextShortCutNumber);
  }
  Write("END_MESSAGE\n\n");
  --NextShortCutNumber;
  ++ShortCutCount;
}

}  // namespace output
