// Source input: the main source and its name parts, the output files
// beside it, the line reader with the include stack, the progress line,
// the keyboard cancel, and the directives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"

namespace source {

using shared::kDirectorySize;
using shared::kDriveSize;
using shared::kExtensionSize;
using shared::kLineSize;
using shared::kNameSize;
using shared::kPathSize;

/// The main source's file name, without drive, directory or extension.
extern char SourceName[kNameSize];

/// The line that is edited: the line reader copies the current line into it
/// when the line does not lie whole in the file's block, and EditableLine
/// when it is to be changed. The output pass edits it only through the
/// procedures below.
extern char LineBuffer[kLineSize];

/// The current line, newline removed: in the block of the file it was read
/// from, where it lies whole in it, or else in LineBuffer. It stays valid
/// until the next line is read.
extern const char* CurrentLine;

/// The statement start: the index in the current line of the first
/// character that is neither a blank nor a tab.
extern int LineStart;

/// The length of the current line.
std::size_t LineLength();

/// The current statement: the current line from LineStart.
inline const char* Statement() {
  return CurrentLine + LineStart;
}

/// Puts back the names, the files and the line as at process start (tests).
/// Files still open are forgotten, not closed.
void ResetSource();

/// Opens the main source named by the option texts; ends the run on failure.
void OpenSource();

/// Builds the path of the file named like the source, beside it, with
/// `extension`, in the path work area; returns it.
const char* DerivedPath(const char* extension);

/// Opens the file named like the source with `extension` ("NUL" for
/// writing in Test mode); ends the run with "Can't open" on failure.
void OpenDerived(host::File*& stream, const char* extension, host::FileMode mode);

/// Positions the main source at its first byte with the line count at 0;
/// ends the run with "Can't read" when it cannot be read again (a pipe).
void RewindSource();

/// Closes the main source if it is open.
/// Stops the run ("NAME.EXT changed while it was being read.", status 1)
/// when a file still open for reading is no longer as the run first read it:
/// at the start of the output pass and at its end. Each include is checked
/// as it is opened and as it is closed.
void EnsureUnchanged();

void CloseSource();

/// Draws the progress line on the console (not when redirected).
void ShowProgress(bool pad);

/// Looks at the keyboard; a key shows the cancel prompt. A "Y" calls the
/// cancel handler, if one is registered, and ends the run with status 99.
void CheckCancel();

/// Registers what closes the run's files when the user cancels it.
void RegisterCancelHandler(void (*handler)());

/// Reads the next line of the current input (see CurrentLine), counting it
/// and finding its statement start; an include file that ends gives way to
/// the file that included it. Looks at the keyboard first. False at the end
/// of all input.
bool ReadLine();

/// Suspends the current file and goes on in the include file `name`;
/// TooManyIncludes (fatal) when eight files are suspended already.
void PushInclude(const char* name);

/// The next line that is not a directive; false at the end of all input.
bool NextLine();

/// True when `text` begins with "END_", as the line that ends a block does.
inline bool IsBlockEnd(const char* text) {
  return shared::ComparePrefix(text, "END_", 4) == 0;
}

/// Reads up to and including the next line that begins with "END_".
void SkipBlock();

// ---- Editing the current line --------------------------------------------------

// All but SaveLine make LineBuffer the current line first.

/// Replaces the characters from `from` up to `to` (not included) with the
/// `length` characters of `text`. The caller makes sure the line stays within
/// kLineLimit characters.
void ReplaceInLine(int from, int to, const char* text, std::size_t length);

/// The line itself, in LineBuffer, for an edit that builds it anew in place
/// from left to right (the replacement of its references). The caller keeps
/// it within kLineLimit characters and ended by a zero.
char* EditableLine();

/// Ends the line at `position`.
void CutLine(int position);

/// Keeps a copy of the line and its statement start, for RestoreLine.
void SaveLine();

/// Puts back the line kept by SaveLine.
void RestoreLine();

/// While a watcher looks on: where the characters from `from` up to `to`
/// (not included) of the current line stood in the line as read, or the
/// use site of the macro they came out of (the first one among them).
shared::Origin OriginOf(int from, int to);

/// Where `text` lies in the current line as read, to the line's end; false
/// when it is no part of the current line.
bool OriginOf(const char* text, shared::Origin& origin);

/// Carries out a directive line; false when the line is no directive.
bool HandleDirective();

/// Registers what stores the macro of a DEFINE line while scanning: its
/// label and its text, and the line and column of the label.
void RegisterDefineHandler(void (*handler)(const char* label, const char* text, int line,
                                           int column));

/// Registers what finds the label reference of a DEFINE line, as every
/// reference is found (the labels' own reading of the syntax): in the text
/// ended by a zero, the first opening delimiter (null: none) and the first
/// closing delimiter after it (null: none). Until one is registered, a
/// DEFINE line has no label.
void RegisterLabelFinder(void (*finder)(const char* text, const char*& opening,
                                        const char*& closing));

}  // namespace source
