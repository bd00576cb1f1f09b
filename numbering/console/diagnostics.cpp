#include "numbering/console/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"

namespace console {

using enum Severity;

namespace {

struct DiagnosticEntry {
  Diagnostic number;  // the row's own number, checked against its place
  Severity severity;
  bool counted;              // a shown diagnostic adds one to LabelsNotConverted
  std::string_view message;  // "%c": the keyword delimiter, "%s": the text argument
};

}  // namespace

// clang-format off
constexpr DiagnosticEntry DiagnosticTable[kDiagnosticCount] = {
//  number                      severity  counted  message
    {OptionIgnored,             Warning,  false,   "(Option ignored)"},
    {NoClosingMessageDelimiter, Warning,  false,   "(No closing m-delim)"},
    {NoClosingDelimiter,        Error,    true,    "(No closing delim)"},
    {NullLabel,                 Error,    true,    "(Null label)"},
    {LabelNotDefined,           Error,    true,    "(Label not defined)"},
    {LabelRedefined,            Error,    true,    "(Label redefined)"},
    {NoOptionsText,             Error,    false,   "(No %cOPTIONS text)"},
    {MacroRecursion,            Error,    true,    "(Macro recursion)"},
    {NoDefineLabel,             Error,    false,   "(No %cDEFINE label)"},
    {DirectiveTooLong,          Fatal,    false,   "(%c%s too long)"},
    {ExpansionTooLong,          Fatal,    true,    "(Expansion too long)"},
    {TooManyRooms,              Fatal,    true,    "(Too many ROOMs)"},
    {TooManyNouns,              Fatal,    true,    "(Too many NOUNs)"},
    {TooManyCreatures,          Fatal,    true,    "(Too many CREATUREs)"},
    {TooManyMessages,           Fatal,    true,    "(Too many MESSAGEs)"},
    {TooManyQuestions,          Fatal,    true,    "(Too many QUESTIONs)"},
    {TooManyFlags,              Fatal,    true,    "(Too many FLAGs)"},
    {TooManyCounters,           Fatal,    true,    "(Too many COUNTERs)"},
    {TooManyVariables,          Fatal,    true,    "(Too many VARIABLEs)"},
    {TooManyDefines,            Fatal,    true,    "(Too many %cDEFINEs)"},
    {NoIncludeFile,             Fatal,    false,   "(No %cINCLUDE file)"},
    {TooManyIncludes,           Fatal,    false,   "(Too many %cINCLUDEs)"},
    {IncludeNotFound,           Fatal,    false,   "(%cINCLUDE not found)"},
    {OutOfMemory,               Fatal,    false,   "(Out of memory)"},
    {LineTooLong,               Fatal,    false,   "(Line too long)"},
    {DiskFull,                  Fatal,    false,   "(Disk full)"},
};
// clang-format on

// The rows stand at their numbers, and the Fatal ones are those from
// DirectiveTooLong on, whose callers do not go on after the report.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kDiagnosticCount; ++i) {
    if (DiagnosticTable[i].number != i) return false;
    if ((DiagnosticTable[i].severity == Fatal) != (i >= DirectiveTooLong)) return false;
  }
  return true;
}

bool ErrorsFound = false;
int LabelsNotConverted = 0;
bool OptionWarned = false;

namespace {
const char* FatalHint = nullptr;  // the line of advice after a Fatal diagnostic, if any
}  // namespace

void ResetDiagnostics() {
  FatalHint = nullptr;
  ErrorsFound = false;
  LabelsNotConverted = 0;
  OptionWarned = false;
}

namespace {

constexpr int kShownLength = 29;  // an offending text longer than this is cut
constexpr int kCutLength = 26;    // ... after this many characters, and "..." added
constexpr int kColonColumn = 21;  // the colon stands in this column after the message start

char OffendingBuffer[shared::kLineSize];  // work buffer for the offending text

// The file and line that a diagnostic line shows after its severity.
void PrintPosition() {
  ConsolePrint("%-12s @%4d ", shared::CurrentFileName, shared::LineNumber);
}

}  // namespace

void ReportDiagnostic(Diagnostic number, const char* argument, const char* offendingText) {
  static_assert(sizeof(DiagnosticTable) / sizeof(DiagnosticTable[0]) == kDiagnosticCount);
  const DiagnosticEntry& entry = DiagnosticTable[number];

  std::size_t length = std::strlen(offendingText);
  if (length > kShownLength) {
    std::memcpy(OffendingBuffer, offendingText, kCutLength);
    std::memcpy(OffendingBuffer + kCutLength, "...", 4);
  } else {
    std::memcpy(OffendingBuffer, offendingText, length + 1);
  }

  switch (entry.severity) {
    case Warning:
      if (!shared::IsOn(shared::Warnings)) return;
      SetRole(ColourRole::Warning);
      ConsolePrint("Warning: ");
      break;
    case Error:
      SetRole(ColourRole::Error);
      ConsolePrint("Error:   ");
      ErrorsFound = true;
      break;
    case Fatal:
      SetRole(ColourRole::Fatal);
      ConsolePrint("Fatal:   ");
      break;
  }
  PrintPosition();
  int written = ConsolePrint(entry.message.data(), shared::KeywordChar(), argument ? argument : "");
  if (shared::Watcher.diagnosed != nullptr) {
    char message[64];
    std::snprintf(message, sizeof message, entry.message.data(), shared::KeywordChar(),
                  argument ? argument : "");
    shared::Watcher.diagnosed(number, static_cast<int>(entry.severity), message, shared::LineNumber,
                              offendingText);
  }
  ConsolePrint("%*c %s%s", kColonColumn - written, ':', OffendingBuffer, LineBreak);
  if (entry.severity == Fatal) {
    if (FatalHint != nullptr) {
      SetRole(ColourRole::Plain);
      ConsolePrint("%s%s", FatalHint, LineBreak);
    }
    host::Exit(shared::FatalStatus(number));
  }
  if (entry.counted) ++LabelsNotConverted;
}

void ReportFatal(Diagnostic number, const char* argument, const char* offendingText,
                 const char* hint) {
  FatalHint = hint;
  ReportDiagnostic(number, argument, offendingText);
  host::Exit(shared::FatalStatus(number));  // reached only for a row that is not Fatal
}

void OptionWarning(const char* format, const char* argument) {
  SetRole(ColourRole::Warning);
  ConsolePrint("%sWarning: ", shared::CurrentPhase == shared::Phase::Startup ? LineBreak : "");
  if (shared::LineNumber != 0) {
    PrintPosition();
  }
  ConsolePrint(format, argument, LineBreak);
  OptionWarned = true;
}

static_assert(RowsInOrder(),
              "DiagnosticTable rows: at their numbers, Fatal from DirectiveTooLong on");

}  // namespace console
