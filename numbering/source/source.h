// Source input: the main source and its name parts, the output files
// beside it, the line reader with the include stack, the progress line,
// the keyboard cancel, and the directives.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "numbering/shared/limits.h"

namespace source {

using shared::kDirectorySize;
using shared::kDriveSize;
using shared::kExtensionSize;
using shared::kLineSize;
using shared::kNameSize;
using shared::kPathSize;

extern char PathBuffer[kPathSize];
extern char SourceDrive[kDriveSize];
extern char SourceDirectory[kDirectorySize];
extern char SourceName[kNameSize];
extern char SourceExtension[kExtensionSize];
extern host::File* SourceFile;
extern char LineBuffer[kLineSize];
extern int LineStart;  // index of the statement start in LineBuffer
extern std::int16_t IncludeDepth;

/// The current statement: LineBuffer from LineStart.
inline char* Statement() {
  return LineBuffer + LineStart;
}

/// Opens the main source named by the option texts; ends the run on failure.
void OpenSource();

/// Opens the file named like the source with `extension` ("NUL" for
/// writing in Test mode); ends the run with "Can't open" on failure.
void OpenDerived(host::File*& stream, const char* extension, host::FileMode mode);

/// Draws the progress line on the console (not when redirected).
void ShowProgress(bool pad);

/// Looks at the keyboard; a key shows the cancel prompt. A "Y" calls the
/// cancel handler, if one is registered, and ends the run with status 99.
void CheckCancel();

/// Registers what closes the run's files when the user cancels it.
void RegisterCancelHandler(void (*handler)());

/// Reads the next line of the current input into LineBuffer; false at the
/// end of all input.
bool ReadLine();

host::File* OpenInclude(const char* name);
void PushInclude(const char* name);
bool PopInclude();

/// The next line that is not a directive; false at the end of all input.
bool NextLine();

/// Reads up to and including the next line that begins with "END_".
void SkipBlock();

/// Carries out a directive line; false when the line is no directive.
bool HandleDirective();

/// Registers what stores the macro of a DEFINE line while scanning: its
/// label and its text.
void RegisterDefineHandler(void (*handler)(const char* label, const char* text));

/// Splits a DOS path into its parts, each cut to its size. Returns false
/// when the name or the extension holds a wildcard. `hasName` and
/// `hasExtension` tell which parts were present.
struct PathParts {
  char drive[kDriveSize];
  char directory[kDirectorySize];
  char name[kNameSize];
  char extension[kExtensionSize];
  bool hasDrive, hasDirectory, hasName, hasExtension, wildcard;
};
void SplitPath(const char* path, PathParts& parts);

}  // namespace source
