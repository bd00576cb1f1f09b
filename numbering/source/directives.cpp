/*
 * Recognises directive lines and carries them out, so that NextLine can pass over them.
 * HandleDirective matches the word, puts the directive's text into DirectiveText, either from the
 * rest of the line or through ReadBlock from the lines below, and then acts on it. ReadBlock
 * replaces the current line, so what is needed afterwards is kept in the buffers here or in locals
 * first. Both the label finder and the define handler must be registered before the scanning pass,
 * or no macro is stored.
 */
#include <cstring>

#include "numbering/console/diagnostics.h"
#include "numbering/options/options.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace source {

namespace {

enum class DirectiveKind { None, Comment, Include, Options, Define };

struct DirectiveWord {
  DirectiveKind kind;
  const char* word;
  int length;  // characters compared, and copied into DirectiveName
};

// Tested in this order; the first match wins.
constexpr DirectiveWord kDirectiveWords[] = {
    {DirectiveKind::Comment, "COMMENT", 7},
    {DirectiveKind::Include, "INCLUDE", 7},
    {DirectiveKind::Options, "OPTIONS", 7},
    {DirectiveKind::Define, "DEFINE", 6},
};

constexpr int kBlockTextLimit = 1022;  // a block's text, newlines between its lines included

// Holds the longest word, 7 characters, and its ending zero; a longer entry in kDirectiveWords
// needs a larger array.
char DirectiveName[8];  // the directive word as written
char DirectiveText[kLineSize];
char DefineLabel[kLineSize];  // the label of the last DEFINE line whose label was complete

void (*DefineHandler)(const char* label, const char* text, int line, int column) = nullptr;
void (*LabelFinder)(const char* text, const char*& opening, const char*& closing) = nullptr;

bool Scanning() {
  return shared::CurrentPhase == shared::Phase::Scanning;
}

void Report(console::Diagnostic number) {
  console::ReportDiagnostic(number, nullptr, Statement());
}

// Gathers the lines of a block up to a line that begins with the keyword
// delimiter and "END_". Inside a block no directive is recognised.
void ReadBlock(DirectiveKind kind) {
  std::size_t length = 0;
  // A block without text, or input that ends at once, leaves an empty string, which INCLUDE and
  // OPTIONS test for.
  DirectiveText[0] = '\0';
  while (ReadLine()) {
    const char* start = Statement();
    if (start[0] == shared::KeywordChar() && IsBlockEnd(start + 1)) {
      return;
    }
    // A comment's lines are read only to get past them, so they never count towards the limit.
    if (kind == DirectiveKind::Comment) continue;
    std::size_t lineLength = std::strlen(CurrentLine);
    // The 1 stands for the newline and is counted for the first line too. Lines of 3 and 4
    // characters give 3, then 3 + 1 + 4 = 8.
    if (length + lineLength + 1 > kBlockTextLimit) {
      console::ReportFatal(console::DirectiveTooLong, DirectiveName, Statement());
    }
    if (length > 0) DirectiveText[length++] = '\n';
    std::memcpy(DirectiveText + length, CurrentLine, lineLength + 1);
    length += lineLength;
  }
}

void Include() {
  // Only the first word counts: "  A.TXT  x" gives "A.TXT".
  const char* name = DirectiveText + std::strspn(DirectiveText, " \t");
  std::size_t length = std::strcspn(name, " \t");
  if (length == 0) console::ReportFatal(console::NoIncludeFile, nullptr, Statement());
  char file[kLineSize];
  std::memcpy(file, name, length);
  file[length] = '\0';
  PushInclude(file);
}

}  // namespace

void RegisterDefineHandler(void (*handler)(const char* label, const char* text, int line,
                                           int column)) {
  DefineHandler = handler;
}

void RegisterLabelFinder(void (*finder)(const char* text, const char*& opening,
                                        const char*& closing)) {
  LabelFinder = finder;
}

bool HandleDirective() {
  const char* start = Statement();
  if (start[0] != shared::KeywordChar()) return false;
  const DirectiveWord* directive = nullptr;
  for (const DirectiveWord& candidate : kDirectiveWords) {
    if (shared::ComparePrefix(start + 1, candidate.word, candidate.length) == 0) {
      directive = &candidate;
      break;
    }
  }
  // An unknown word is no error: NextLine hands the line on as an ordinary one.
  if (directive == nullptr) return false;
  std::memcpy(DirectiveName, start + 1, static_cast<std::size_t>(directive->length));
  DirectiveName[directive->length] = '\0';

  const char* text;
  // Taken now because ReadBlock moves LineNumber on to the end of the block.
  int defineLine = shared::LineNumber;
  int labelColumn = 0;
  if (directive->kind != DirectiveKind::Define) {
    text = start + 1 + directive->length;
  } else {
    const char* open = nullptr;
    const char* close = nullptr;
    if (LabelFinder != nullptr) LabelFinder(start, open, close);
    if (open == nullptr) {
      if (Scanning()) Report(console::NoDefineLabel);
      return true;
    }
    if (close == nullptr) {
      // Without its closing delimiter the line is taken as a whole: no label,
      // and the lines after it stay ordinary lines.
      Report(console::NoClosingDelimiter);
      return true;
    }
    // With the opening delimiter at index 8 and the closing one at 12, the label has 3 characters
    // and its column is 9, counted from 0.
    std::size_t labelLength = static_cast<std::size_t>(close - open - 1);
    labelColumn = static_cast<int>(open + 1 - CurrentLine);
    std::memcpy(DefineLabel, open + 1, labelLength);
    DefineLabel[labelLength] = '\0';
    if (labelLength == 0) {
      Report(console::NullLabel);
      text = "";
    } else {
      text = close + 1;
    }
  }

  // The first character after the word or label is a separator and is dropped. With nothing beyond
  // it, the text is the block that follows: " A" gives "A", while " " alone starts a block.
  if (std::strlen(text) >= 2) {
    std::memmove(DirectiveText, text + 1, std::strlen(text + 1) + 1);
  } else {
    ReadBlock(directive->kind);
  }

  switch (directive->kind) {
    case DirectiveKind::Include:
      Include();
      break;
    case DirectiveKind::Options:
      if (DirectiveText[0] != '\0') {
        options::ParseOptions(DirectiveText);
      } else if (Scanning()) {
        Report(console::NoOptionsText);
      }
      break;
    case DirectiveKind::Define:
      // Later passes still read the block above, which keeps its lines out of the ordinary text,
      // but do not store the macro again.
      if (Scanning() && DefineHandler != nullptr)
        DefineHandler(DefineLabel, DirectiveText, defineLine, labelColumn);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace source
