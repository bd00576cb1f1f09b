// Numbering output: label substitution, the output pass with its five
// files, short-cut messages and the report of labels never referenced.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "numbering/shared/limits.h"

namespace output {

enum OutputFile : std::int16_t { Dat, Cmd, Msg, Ttl, Ins, kOutputFileCount };

/// The five output streams, null until opened. ORDER OUTPUT FILES
extern host::File* OutputStreams[kOutputFileCount];
extern const char* const OutputExtensions[kOutputFileCount];

constexpr int ReplacementCap = 30;

extern char LabelComment[shared::kLineSize];
extern int ConvertedCount;
extern std::int16_t NextShortCutNumber;
extern std::int16_t ShortCutCount;

/// Replaces the label references of LineBuffer from position `start`.
void SubstituteLine(int start);

/// Replaces one reference; returns the position behind the inserted text,
/// or -1 when the reference was left as it was.
int SubstituteReference(int open, int close);

/// Opens an output file if it is not open yet.
void EnsureOpen(OutputFile file);

/// Reports DiskFull (fatal) naming the output file itself: for a failure
/// noticed when its buffer is written out or it is closed.
void ReportUnwritten(OutputFile file);

/// Writes text to an output file; DiskFull (fatal) when that fails, naming
/// `detail`.
void WriteOutput(OutputFile file, const char* text, const char* detail);

void OutputPass();
void ShortCutMessage();
void ReportUnreferencedLabels();

}  // namespace output
