/*
 * Keeps the reading position, label count and source name, copying both names into fixed buffers
 * so that the caller's strings need not outlive the call.
 */
#include "numbering/shared/position.h"

#include "numbering/shared/text.h"

namespace shared {

char CurrentFileName[kFileNameSize];
int LineNumber = 0;
std::int16_t LabelTotal = 0;
char SourceNameWord[kPathSize];

void SetPosition(const char* fileName, int lineNumber) {
  // At 13 bytes, the buffer keeps 12 characters.
  CopyCut(CurrentFileName, fileName, sizeof CurrentFileName);
  LineNumber = lineNumber;
}

void CountLabel() {
  ++LabelTotal;
}

void SetSourceNameWord(const char* word) {
  CopyCut(SourceNameWord, word, sizeof SourceNameWord);
}

void ResetPosition() {
  CurrentFileName[0] = '\0';
  LineNumber = 0;
  LabelTotal = 0;
  SourceNameWord[0] = '\0';
}

}  // namespace shared
