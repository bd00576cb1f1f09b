// The nine label kinds with their number ranges, the store of declared
// labels and macros, and the scanning pass that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbering/console/diagnostics.h"
#include "numbering/shared/keywords.h"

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

/// The constant columns of a label kind.
struct LabelKind {
  Kind kind;                              // the row's own position, checked
  const char* keyword;                    // declaration keyword, ends with a blank
  std::int16_t keywordLength;             // characters a declaration must match; 0 for macros
  std::int16_t firstNumber[2];            // small, big
  std::int16_t lastNumber[2];             // small, big
  bool manyPerLine;                       // several labels on one declaration line
  bool skipsBlock;                        // the declaration opens a skipped block
  console::Diagnostic tooManyDiagnostic;  // reported for one label too many
};

// clang-format off
inline constexpr LabelKind LabelKinds[kKindCount] = {
//   kind      keyword       length  first       last        many   skips  too many
    {Room,     "ROOM ",      5,      {2, 2},     {199, 299}, false, true,  console::TooManyRooms},
    {Noun,     "NOUN ",      5,      {200, 300}, {299, 499}, false, true,  console::TooManyNouns},
    {Creature, "CREATURE ",  9,      {300, 500}, {399, 699}, false, true,  console::TooManyCreatures},
    {Message,  "MESSAGE ",   8,      {1, 1},     {250, 500}, false, true,  console::TooManyMessages},
    {Question, "QUESTION ",  9,      {1, 1},     {25, 25},   false, false, console::TooManyQuestions},
    {Flag,     "FLAG ",      5,      {1, 1},     {255, 255}, true,  false, console::TooManyFlags},
    {Counter,  "COUNTER ",   8,      {1, 1},     {25, 50},   true,  false, console::TooManyCounters},
    {Variable, "VARIABLE ",  9,      {1, 1},     {25, 50},   true,  false, console::TooManyVariables},
    {Define,   "#DEFINE ",   0,      {1, 1},     {500, 500}, false, false, console::TooManyDefines},
};
// clang-format on

/// Labels a kind holds in `version` (0 small, 1 big).
constexpr int CapacityIn(Kind kind, int version) {
  return LabelKinds[kind].lastNumber[version] - LabelKinds[kind].firstNumber[version] + 1;
}

/// The macros a run can hold: the #DEFINE kind's capacity, the same in both versions.
constexpr int kMacroCount = CapacityIn(Define, 0);
static_assert(CapacityIn(Define, 1) == kMacroCount);

/// The run's labels of one kind, in declaration order.
struct KindStore {
  std::int16_t count;  // labels stored so far
  char** names;
  std::int16_t* referenceCounts;
  std::int16_t* warnUnused;  // Warnings when the label was stored
  char* openDelimiters;      // label delimiters when it was stored
  char* closeDelimiters;
};

/// The label store, indexed like LabelKinds; empty until AllocateLabelStore.
extern KindStore LabelStore[kKindCount];

/// The text of each macro, indexed like the #DEFINE kind's labels.
extern char* MacroTexts[kMacroCount];

/// The length of each macro's text, kept beside it.
extern std::uint16_t MacroLengths[kMacroCount];

/// Some macro's text holds a line feed (a macro of several lines): until
/// one does, no line that the references are replaced in holds one.
extern bool MacroLineFeeds;

/// The labels a kind holds in the active version.
int Capacity(Kind kind);

/// The number of a kind's first label in the active version.
int FirstNumber(Kind kind);

/// Allocates the per-label arrays of every kind for the version in force
/// (or zeroes those kept from the last run of the same capacities); ends the
/// run with status 99 when the memory is not there.
void AllocateLabelStore();

/// Empties the store and frees its names and macro texts (tests and fuzzing;
/// a run never frees it). The per-label arrays are kept, for the next
/// AllocateLabelStore to zero rather than make anew when the version's
/// capacities are the same; until then no label is stored.
void ResetLabelStore();

/// Finds a label as the scan in table order would, under the CaseSensitive
/// value in force now. Returns false when there is none.
bool FindLabel(const char* name, Kind& kind, int& index);

/// As FindLabel, for a name of `length` characters where it stands (in a
/// line, say), not ended by a zero.
bool FindLabel(const char* name, std::size_t length, Kind& kind, int& index);

/// As FindLabel, for the name from `name` up to the first `close` before
/// `stop` (FindClosing): a reference in a line, its end found and its name
/// looked up in one pass. `closing` is set to that `close`, or to `stop`
/// when there is none (and false is returned).
bool LookUpReference(const char* name, const char* stop, char close, const char*& closing,
                     Kind& kind, int& index);

/// Stores a label of `kind` (a macro with its text), with the Warnings value
/// and the label delimiters in force. False, and nothing stored, for an
/// empty name or one defined already; one label more than the kind holds is
/// its too-many diagnostic (fatal).
bool AddLabel(const char* name, Kind kind, const char* macroText);

/// Counts one reference to a stored label (up to the 16-bit limit). Made
/// for every reference in the source: inline.
inline void CountReference(Kind kind, int index) {
  std::int16_t& count = LabelStore[kind].referenceCounts[index];
  if (count < INT16_MAX) ++count;
}

/// Prints the label summary that ends the scanning pass.
void ShowLabelSummary();

/// A keyword that opens a block of game text, ended by a line that begins
/// with "END_".
struct BlockKeyword {
  const char* keyword;
  std::int16_t keywordLength;  // characters compared: the whole keyword
};
constexpr int kBlockKeywordCount = 15;
// clang-format off
inline constexpr BlockKeyword BlockKeywords[kBlockKeywordCount] = {
//   keyword             length
    {"ROOM_DESCR ",      11},
    {"NOUN_DESCR ",      11},
    {"CREATURE_DESCR ",  15},
    {"TEXT ",            5},
    {"HELP ",            5},
    {"COMMAND ",         8},
    {"TITLE",            5},
    {"INSTRUCTIONS",     12},
    {"INTRO",            5},
    {"VERB",             4},
    {"SPECIAL ",         8},
    {"PLAY_DESCR ",      11},
    {"PULL_DESCR ",      11},
    {"TURN_DESCR ",      11},
    {"PUSH_DESCR ",      11},
};
// clang-format on

/// The declaration keywords (a macro has none) and the block keywords, by
/// their first characters: Find gives the kind, or the row of BlockKeywords.
inline constexpr auto DeclarationIndex =
    shared::IndexKeywords(LabelKinds, [](const LabelKind& row) {
      return std::string_view(row.keyword, static_cast<std::size_t>(row.keywordLength));
    });
inline constexpr auto BlockKeywordIndex =
    shared::IndexKeywords(BlockKeywords, [](const BlockKeyword& row) {
      return std::string_view(row.keyword, static_cast<std::size_t>(row.keywordLength));
    });

/// The scanning pass: reads the whole source, stores every declared label
/// and macro, and ends with the label summary.
void ScanLabels();

}  // namespace labels
