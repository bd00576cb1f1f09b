// Numbering output: label substitution, the output pass with its five
// files, short-cut messages and the report of labels never referenced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbering/shared/limits.h"

namespace output {

/// The output files, in the order in which they are closed.
enum OutputFile : std::int16_t { Dat, Cmd, Msg, Ttl, Ins, kOutputFileCount };

/// The extensions of the five output files. ORDER OUTPUT FILES
extern const char* const OutputExtensions[kOutputFileCount];

/// The labels replaced in the current line, as a comment for Document.
extern char LabelComment[shared::kLineSize];

/// Label references replaced in the run.
extern int ConvertedCount;

/// Short-cut messages made in the run.
extern std::int16_t ShortCutCount;

/// Forgets the output files (without closing them) and zeroes the counts,
/// as at process start (tests).
void ResetOutput();

/// Empties LabelComment for the next line.
void ClearLabelComment();

/// Replaces the label references of the current line from position `start`
/// (a line with any is edited in LineBuffer, see EditableLine), and
/// draws the running count of replaced labels. Returns the line's length.
std::size_t SubstituteLine(int start);

/// Makes SubstituteLine replace the references of every line one at a time,
/// as it does from wherever its single pass hands a line over, or (false,
/// the default) in that one pass. Both must give the same line, counts and
/// diagnostics: the tests and the fuzz target hold them to each other.
void ReplaceOneAtATime(bool on);

/// Opens an output file if it is not open yet.
void EnsureOpen(OutputFile file);

/// Closes every open output file in the order of OutputFile. A file whose
/// last data could not be written is reported as DiskFull unless
/// `reportFailures` is off.
void CloseOutputs(bool reportFailures);

/// Writes text to an output file; DiskFull (fatal) when that fails, naming
/// `detail`.
void WriteOutput(OutputFile file, const char* text, const char* detail);

/// The output pass: every line of the source, replaced, routed to its
/// output file; then the closing summary.
void OutputPass();

/// Makes the PrintMessage statement of the current line, if it is one with
/// a text of its own, into a numbered message of the .MSG file. True when it
/// did (the line then ends in the message's number).
bool ShortCutMessage();

/// Lists the labels that were declared but never referenced.
void ReportUnreferencedLabels();

// Each part's own state, put back by ResetOutput.
void ResetSubstitution();
void ResetShortCuts();

}  // namespace output
