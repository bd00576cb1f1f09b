// The table-driven diagnostics: severity, file name, line number, message
// and offending text in fixed columns.
#pragma once

#include <cstdint>

namespace console {

enum class Severity : std::int16_t { Warning = 1, Error = 2, Fatal = 3 };

/// Diagnostic numbers; the index into DiagnosticTable. ORDER DIAGNOSTICS
enum Diagnostic : std::int16_t {
  OptionIgnored,
  NoClosingMessageDelimiter,
  NoClosingDelimiter,
  NullLabel,
  LabelNotDefined,
  LabelRedefined,
  NoOptionsText,
  MacroRecursion,
  NoDefineLabel,
  DirectiveTooLong,
  ExpansionTooLong,
  TooManyRooms,
  TooManyNouns,
  TooManyCreatures,
  TooManyMessages,
  TooManyQuestions,
  TooManyFlags,
  TooManyCounters,
  TooManyVariables,
  TooManyDefines,
  NoIncludeFile,
  TooManyIncludes,
  IncludeNotFound,
  OutOfMemory,
  LineTooLong,
  DiskFull,
  kDiagnosticCount
};

/// Set by every shown Error diagnostic; the compiler is then not started.
extern bool ErrorsFound;

/// Counted diagnostics shown in the run.
extern int LabelsNotConverted;

/// Set by every option warning; the usage screen is then shown even after
/// a listing.
extern bool OptionWarned;

/// No diagnostic shown and no option warning, as at process start.
void ResetDiagnostics();

/// Reports a problem in the source. Returns for Warning and Error; ends the
/// run with status number + 1 for Fatal.
void ReportDiagnostic(Diagnostic number, const char* argument, const char* offendingText);

/// Reports a diagnostic of a Fatal row and ends the run with status
/// number + 1: for the places that cannot go on. A `hint` is shown as one
/// more line, in role Plain, after the diagnostic's.
[[noreturn]] void ReportFatal(Diagnostic number, const char* argument, const char* offendingText,
                              const char* hint = nullptr);

/// What ends a run at once with a message of its own, beside the Fatal
/// diagnostics: each has its text, its colour role and its exit status in
/// one table (diagnostics.cpp). ORDER EARLY STOPS
enum class EarlyStop : std::int16_t {
  CantOpen,          // a source or an output that does not open, or a source that cannot be rewound
  CantRead,          // a read error
  NulCharacter,      // a line that holds a NUL character
  Changed,           // a file that changed between the passes
  Wildcard,          // a wildcard in the source's name
  NoMemory,          // no memory for the label store
  CantReplace,       // an output that the system would not put in place
  MissingParameter,  // an option given without the parameters it needs
  kCount
};

/// Shows the message of `stop`, formatted with the arguments that follow (the
/// table's text says which), then `hint` when one is given, and ends the run
/// with the stop's status.
[[noreturn]] void StopEarly(EarlyStop stop, void (*hint)(), ...);

/// Prints a warning of the option parser or of the Video option; sets
/// OptionWarned.
void OptionWarning(const char* format, const char* argument);

}  // namespace console
