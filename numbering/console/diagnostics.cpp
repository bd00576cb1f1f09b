/*
 * Prints the run's warnings and errors and ends the run for those that allow no going on. A
 * diagnostic number picks a row of DiagnosticTable, and the row's severity decides the colour, the
 * flags set and whether the call returns; ReportFatal takes the same path after storing a hint for
 * it. StopEarly draws on a second table, for stops that show no line position, while OptionWarning
 * prints a format given by its caller. Both tables are indexed directly by enum value, so
 * compile-time checks keep rows and enums in step.
 */
#include "numbering/console/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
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
    // The array has a fixed size, so a row left out leaves a zero-filled one at the end. Its
    // number 0 does not match its place, and the build stops here.
    if (DiagnosticTable[i].number != i) return false;
    // The comparison works both ways: LabelRedefined, at 5, must not be Fatal because
    // DirectiveTooLong is 9, and every row from 9 on must be.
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

// Clears the hint along with the public flags, so that advice stored for one run cannot appear
// under a Fatal diagnostic of a later run in the same process.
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
  // Both widths are minimums: a name over 12 characters or a line number over 9999 is shown whole
  // and pushes the rest of the line to the right.
  ConsolePrint("%-12s @%4d ", shared::CurrentFileName, shared::LineNumber);
}

}  // namespace

// The number must be below kDiagnosticCount, as it indexes the table unchecked. The argument may
// be null and then prints as nothing, but the offending text must be a real string, since its
// length is taken first.
void ReportDiagnostic(Diagnostic number, const char* argument, const char* offendingText) {
  static_assert(sizeof(DiagnosticTable) / sizeof(DiagnosticTable[0]) == kDiagnosticCount);
  const DiagnosticEntry& entry = DiagnosticTable[number];

  std::size_t length = std::strlen(offendingText);
  // A text of 29 characters stays whole; one of 30 keeps its first 26 and gains three dots, which
  // makes 29 again. Both copies bring the terminating NUL along, so at most 30 bytes of the buffer
  // are written.
  if (length > kShownLength) {
    std::memcpy(OffendingBuffer, offendingText, kCutLength);
    std::memcpy(OffendingBuffer + kCutLength, "...", 4);
  } else {
    std::memcpy(OffendingBuffer, offendingText, length + 1);
  }

  switch (entry.severity) {
    case Warning:
      // With warnings switched off the call ends here, before anything is printed and before the
      // observer is told.
      if (!shared::IsOn(shared::Warnings)) return;
      SetRole(ColourRole::Warning);
      ConsolePrint("Warning: ");
      break;
    case Error:
      SetRole(ColourRole::Error);
      ConsolePrint("Error:   ");
      // RunKorvel turns this flag into its exit status at the end of the run. A Fatal diagnostic
      // does not set it, as it ends the run with a status of its own.
      ErrorsFound = true;
      break;
    case Fatal:
      SetRole(ColourRole::Fatal);
      ConsolePrint("Fatal:   ");
      break;
  }
  PrintPosition();
  // Both arguments are passed for every row, and a row without %c or %s ignores them. A row that
  // uses both must have %c first. The messages are string literals, so data() is NUL-terminated as
  // a format must be.
  int written = ConsolePrint(entry.message.data(), shared::KeywordChar(), argument ? argument : "");
  // The observer is called before the Fatal branch, so it hears of Fatal diagnostics too. It
  // receives the offending text uncut, but the message is limited to 63 characters.
  if (shared::Watcher.diagnosed != nullptr) {
    char message[64];
    std::snprintf(message, sizeof message, entry.message.data(), shared::KeywordChar(),
                  argument ? argument : "");
    shared::Watcher.diagnosed(number, static_cast<int>(entry.severity), message, shared::LineNumber,
                              offendingText);
  }
  // The colon is right-aligned in what the message leaves of 21 columns: "(Null label)" takes 12,
  // so the width is 9, giving eight blanks and then the colon.
  ConsolePrint("%*c %s%s", kColonColumn - written, ':', OffendingBuffer, LineBreak);
  if (entry.severity == Fatal) {
    if (FatalHint != nullptr) {
      SetRole(ColourRole::Plain);
      ConsolePrint("%s%s", FatalHint, LineBreak);
    }
    host::Exit(shared::FatalStatus(number));
  }
  // Counting is separate from ErrorsFound: NoOptionsText is an Error and sets the flag, but its
  // row is not counted and adds nothing here.
  if (entry.counted) ++LabelsNotConverted;
}

void ReportFatal(Diagnostic number, const char* argument, const char* offendingText,
                 const char* hint) {
  // Only the pointer is stored, so the hint's text must stay valid until ReportDiagnostic has
  // printed it.
  FatalHint = hint;
  ReportDiagnostic(number, argument, offendingText);
  host::Exit(shared::FatalStatus(number));  // reached only for a row that is not Fatal
}

namespace {

struct EarlyStopRow {
  EarlyStop stop;  // the row's own stop, checked against its place
  ColourRole role;
  int status;
  int breaksBefore;     // line breaks before the message (one follows it)
  const char* message;  // formatted with StopEarly's arguments
};

// clang-format off
constexpr EarlyStopRow kEarlyStops[] = {
//   stop                          role                status                     breaks  message
    {EarlyStop::CantOpen,          ColourRole::Error,  shared::kStatusUsage,      1, "Can't open %s."},
    {EarlyStop::CantRead,          ColourRole::Error,  shared::kStatusUnreadable, 1, "Can't read %s."},
    {EarlyStop::NulCharacter,      ColourRole::Error,  shared::kStatusUnreadable, 1,
     "Can't read %s: a NUL character in line %d."},
    {EarlyStop::Changed,           ColourRole::Error,  shared::kStatusUnreadable, 1,
     "%s changed while it was being read."},
    {EarlyStop::Wildcard,          ColourRole::Error,  shared::kStatusUsage,      2,
     "Wildcard characters (? and *) not supported."},
    {EarlyStop::NoMemory,          ColourRole::Fatal,  shared::kStatusAbort,      1,
     "Fatal: Insufficient memory to store labels."},
    {EarlyStop::CantReplace,       ColourRole::Error,  shared::kStatusUsage,      1, "Can't replace %s."},
    {EarlyStop::MissingParameter,  ColourRole::Error,  shared::kStatusAbort,      1,
     "Option %c%s requires one or more parameters."},
};
// clang-format on

constexpr bool EarlyStopsInOrder() {
  // This table's size comes from its rows, so a missing or extra row shows as a wrong size.
  // Checking that first also keeps StopEarly's index within the table.
  if (std::size(kEarlyStops) != static_cast<std::size_t>(EarlyStop::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kEarlyStops); ++i) {
    if (static_cast<std::size_t>(kEarlyStops[i].stop) != i) return false;
  }
  return true;
}
static_assert(EarlyStopsInOrder(), "kEarlyStops rows: one for each EarlyStop, at its place");

}  // namespace

// The variable arguments must match the conversions in the stop's row in number, order and type;
// CantOpen takes one string, NulCharacter a string and an int.
void StopEarly(EarlyStop stop, void (*hint)(), ...) {
  const EarlyStopRow& row = kEarlyStops[static_cast<std::size_t>(stop)];
  std::va_list arguments;
  va_start(arguments, hint);
  std::va_list again;
  // Measuring the message uses up the first argument list, so the second formatting needs its own
  // copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, row.message, arguments);
  va_end(arguments);
  // The string is sized to the measured text, so a long file name is not cut: "Can't open %s."
  // with a five-character name gives 17. A failed measurement gives an empty message, and the run
  // still ends with the row's status.
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(message.data(), message.size() + 1, row.message, again);
  va_end(again);
  SetRole(row.role);
  for (int i = 0; i < row.breaksBefore; ++i) ConsolePrint("%s", LineBreak);
  ConsolePrint("%s%s", message.c_str(), LineBreak);
  // The hint takes no arguments, so a caller with details to show keeps them where the function
  // can reach them, as the driver does with Unpublished.
  if (hint != nullptr) hint();
  host::Exit(row.status);
}

// Prints whether or not the Warnings option is on, and touches neither ErrorsFound nor
// LabelsNotConverted.
void OptionWarning(const char* format, const char* argument) {
  SetRole(ColourRole::Warning);
  ConsolePrint("%sWarning: ", shared::CurrentPhase == shared::Phase::Startup ? LineBreak : "");
  // A line number of 0 means there is no source line to point at, so the position is left out.
  if (shared::LineNumber != 0) {
    PrintPosition();
  }
  // The format receives the line break as its second string, so it needs two %s, the argument's
  // first, for the line to be ended.
  ConsolePrint(format, argument, LineBreak);
  OptionWarned = true;
}

static_assert(RowsInOrder(),
              "DiagnosticTable rows: at their numbers, Fatal from DirectiveTooLong on");

}  // namespace console
