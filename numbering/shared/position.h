// Where the run stands: the file and line being read, which every diagnostic
// shows, and the labels stored so far, which the progress line shows; and
// the source-name word that the option parser leaves for opening the source.
#pragma once

#include <cstdint>

#include "numbering/shared/limits.h"

namespace shared {

/// Name and extension of the file being read.
extern char CurrentFileName[kFileNameSize];

/// The number of the line last read from that file; 0 before its first line.
/// A plain int: a file of more than 32,767 lines never shows a negative one.
extern int LineNumber;

/// The number of labels stored over all kinds.
extern std::int16_t LabelTotal;

/// The last word of an option text that is no option: the source name.
extern char SourceNameWord[kPathSize];

/// Starts reading `fileName` (name and extension, cut to their size) after
/// line `lineNumber`.
void SetPosition(const char* fileName, int lineNumber);

/// Goes back to the start of the current file: line count 0.
inline void RewindPosition() {
  LineNumber = 0;
}

/// One more line read from the current file.
inline void CountLine() {
  ++LineNumber;
}

/// One more label stored.
void CountLabel();

/// Takes `word` as the source name, replacing any earlier one.
void SetSourceNameWord(const char* word);

/// No file, no line, no label and no source name, as at process start.
void ResetPosition();

}  // namespace shared
