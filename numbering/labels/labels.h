// The nine label kinds with their number ranges, the store of declared
// labels and macros, and the scanning pass that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbering/console/diagnostics.h"

namespace labels {

/// Kind positions. ORDER KINDS
enum Kind : std::int16_t {
  Room,
  Noun,
  Creature,
  Message,
  Question,
  Flag,
  Counter,
  Variable,
  Define,
  kKindCount
};

constexpr int kMacroCount = 500;  // capacity of the #DEFINE kind in both versions

struct LabelKind {
  const char* keyword;                    // declaration keyword, ends with a blank
  std::int16_t keywordLength;             // characters a declaration must match; 0 for macros
  std::int16_t firstNumber[2];            // small, big
  std::int16_t lastNumber[2];             // small, big
  bool manyPerLine;                       // several labels on one declaration line
  bool skipsBlock;                        // the declaration opens a skipped block
  std::int16_t count;                     // labels stored so far
  console::Diagnostic tooManyDiagnostic;  // reported for one label too many
  char** names = nullptr;                 // in declaration order
  std::int16_t* referenceCounts = nullptr;
  std::int16_t* warnUnused = nullptr;  // Warnings when the label was stored
  char* openDelimiters = nullptr;      // label delimiters when it was stored
  char* closeDelimiters = nullptr;
};

extern LabelKind LabelKinds[kKindCount];
extern char* MacroTexts[kMacroCount];

/// Capacity and first number of a kind for the active version.
int Capacity(int kind);
int FirstNumber(int kind);

/// Allocates the per-label arrays of every kind for the version in force;
/// ends the run with status 99 when the memory is not there.
void AllocateLabelStore();

/// Allocates `size` zeroed bytes; ends the run with status 99 when the
/// memory is not there.
void* AllocateOrDie(std::size_t size);

/// Frees the store and empties it, as at process start (tests; a run never
/// frees it).
void ResetLabelStore();

/// Finds a label as the scan in table order would, under the CaseSensitive
/// value in force now. Returns false when there is none.
bool FindLabel(const char* name, int& kind, int& index);

/// True (and LabelRedefined reported) when the name is stored in any kind.
bool IsLabelDefined(const char* name);

/// Stores a label; false when it was not stored.
bool AddLabel(const char* name, int kind, const char* macroText);

/// Counts one reference to a stored label (up to the 16-bit limit).
void CountReference(int kind, int index);

void ShowKindCount(int kind);
void ShowLabelSummary();

struct BlockKeyword {
  const char* keyword;
  std::int16_t keywordLength;
};
constexpr int kBlockKeywordCount = 15;
extern const BlockKeyword BlockKeywords[kBlockKeywordCount];

/// The scanning pass.
void ScanLabels();

}  // namespace labels
