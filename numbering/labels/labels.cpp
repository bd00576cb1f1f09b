#include "numbering/labels/labels.h"

#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace labels {

using console::ColourRole;
using console::ConsolePrint;
using console::LineBreak;
using enum console::Diagnostic;

// clang-format off
LabelKind LabelKinds[kKindCount] = {
//   keyword       length  first     last        many   skips  count  too many
    {"ROOM ",      5,      {2, 2},   {199, 299}, false, true,  0,     TooManyRooms},
    {"NOUN ",      5,      {200, 300}, {299, 499}, false, true, 0,    TooManyNouns},
    {"CREATURE ",  9,      {300, 500}, {399, 699}, false, true, 0,    TooManyCreatures},
    {"MESSAGE ",   8,      {1, 1},   {250, 500}, false, true,  0,     TooManyMessages},
    {"QUESTION ",  9,      {1, 1},   {25, 25},   false, false, 0,     TooManyQuestions},
    {"FLAG ",      5,      {1, 1},   {255, 255}, true,  false, 0,     TooManyFlags},
    {"COUNTER ",   8,      {1, 1},   {25, 50},   true,  false, 0,     TooManyCounters},
    {"VARIABLE ",  9,      {1, 1},   {25, 50},   true,  false, 0,     TooManyVariables},
    {"#DEFINE ",   0,      {1, 1},   {500, 500}, false, false, 0,     TooManyDefines},
};
// clang-format on

char* MacroTexts[kMacroCount];

namespace {

// An index over every stored label, so that a lookup costs the same however
// many labels there are. Open addressing by the hash of the name with a to z
// folded; nothing is ever removed. Every name that could match under either
// letter-case rule lands in the same probe run, and the match that comes
// first in table order wins, as a scan of the kinds in order would give.
constexpr int kIndexSize = 8192;  // more than twice the labels of all kinds together

// Four bytes a slot, so that the whole index stays in the nearest cache: a
// tag (the hash's high half) and the label, kind and index packed so that
// their order is the table order.
constexpr int kIndexShift = 9;  // more than the 500 labels of the largest kind
static_assert(kKindCount << kIndexShift <= INT16_MAX);

struct IndexSlot {
  std::uint16_t tag;
  std::int16_t label;  // kind << kIndexShift | index; -1: empty
};

std::uint16_t TagOf(std::uint32_t hash) {
  return static_cast<std::uint16_t>(hash >> 16);
}

IndexSlot Index[kIndexSize];
bool IndexReady = false;

int AllocatedCapacity[kKindCount];  // labels each kind's arrays were made for

// The hash leaves bit 5 of every byte out, which is all that a to z and A
// to Z differ in; the few other bytes it pairs up (such as "[" and "{") are
// told apart by the comparison. Eight bytes at a time: a lookup is made for
// every reference in the source.
std::uint32_t FoldedHash(const char* name) {
  constexpr std::uint64_t kFold = 0xDFDFDFDFDFDFDFDFull;
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::size_t length = std::strlen(name);
  std::uint64_t hash = length * kMix;
  for (; length >= 8; name += 8, length -= 8) {
    std::uint64_t word;
    std::memcpy(&word, name, 8);
    hash = (hash ^ (word & kFold)) * kMix;
    hash ^= hash >> 29;
  }
  if (length > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, name, length);
    hash = (hash ^ (word & kFold)) * kMix;
    hash ^= hash >> 29;
  }
  hash *= kMix;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void ClearIndex() {
  for (IndexSlot& slot : Index) slot.label = -1;
  IndexReady = true;
}

void IndexLabel(int kind, int index, std::uint32_t hash) {
  std::uint32_t position = hash & (kIndexSize - 1);
  while (Index[position].label >= 0) position = (position + 1) & (kIndexSize - 1);
  Index[position] = {TagOf(hash), static_cast<std::int16_t>(kind << kIndexShift | index)};
}

char* CopyOrDie(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy == nullptr) console::ReportFatal(OutOfMemory, nullptr, source::Statement());
  std::strcpy(copy, text);
  return copy;
}

}  // namespace

int Capacity(int kind) {
  int v = shared::Version();
  return LabelKinds[kind].lastNumber[v] - LabelKinds[kind].firstNumber[v] + 1;
}

int FirstNumber(int kind) {
  return LabelKinds[kind].firstNumber[shared::Version()];
}

void* AllocateOrDie(std::size_t size) {
  void* block = std::calloc(1, size);
  if (block == nullptr) {
    console::SetRole(ColourRole::Fatal);
    ConsolePrint("%sFatal: Insufficient memory to store labels.%s", LineBreak, LineBreak);
    host::Exit(shared::kStatusAbort);
  }
  return block;
}

void AllocateLabelStore() {
  static_assert(kIndexSize > 2 * 2100, "the index must stay at most half full");
  for (LabelKind& kind : LabelKinds) {
    int number = static_cast<int>(&kind - LabelKinds);
    AllocatedCapacity[number] = Capacity(number);
    std::size_t capacity = static_cast<std::size_t>(AllocatedCapacity[number]);
    kind.names = static_cast<char**>(AllocateOrDie(capacity * sizeof(char*)));
    kind.referenceCounts =
        static_cast<std::int16_t*>(AllocateOrDie(capacity * sizeof(std::int16_t)));
    kind.warnUnused = static_cast<std::int16_t*>(AllocateOrDie(capacity * sizeof(std::int16_t)));
    kind.openDelimiters = static_cast<char*>(AllocateOrDie(capacity));
    kind.closeDelimiters = static_cast<char*>(AllocateOrDie(capacity));
  }
  ClearIndex();
}

void ResetLabelStore() {
  for (int kind = 0; kind < kKindCount; ++kind) {
    LabelKind& row = LabelKinds[kind];
    if (row.names != nullptr) {
      for (int i = 0; i < AllocatedCapacity[kind]; ++i) std::free(row.names[i]);
    }
    AllocatedCapacity[kind] = 0;
    std::free(row.names);
    std::free(row.referenceCounts);
    std::free(row.warnUnused);
    std::free(row.openDelimiters);
    std::free(row.closeDelimiters);
    row.names = nullptr;
    row.referenceCounts = row.warnUnused = nullptr;
    row.openDelimiters = row.closeDelimiters = nullptr;
    row.count = 0;
  }
  for (char*& text : MacroTexts) {
    std::free(text);
    text = nullptr;
  }
  IndexReady = false;
}

bool FindLabel(const char* name, int& kind, int& index) {
  if (!IndexReady) return false;
  std::uint32_t hash = FoldedHash(name);
  const std::uint16_t tag = TagOf(hash);
  int best = INT16_MAX;
  for (std::uint32_t position = hash & (kIndexSize - 1); Index[position].label >= 0;
       position = (position + 1) & (kIndexSize - 1)) {
    const IndexSlot& slot = Index[position];
    if (slot.tag != tag || slot.label >= best) continue;
    // Written as declared is the usual case, and equal under either rule.
    const char* stored =
        LabelKinds[slot.label >> kIndexShift].names[slot.label & ((1 << kIndexShift) - 1)];
    if (std::strcmp(stored, name) != 0 && shared::CompareWhole(stored, name) != 0) continue;
    best = slot.label;
  }
  if (best == INT16_MAX) return false;
  kind = best >> kIndexShift;
  index = best & ((1 << kIndexShift) - 1);
  return true;
}

bool IsLabelDefined(const char* name) {
  int kind, index;
  if (!FindLabel(name, kind, index)) return false;
  console::ReportDiagnostic(LabelRedefined, nullptr, source::Statement());
  return true;
}

bool AddLabel(const char* name, int kind, const char* macroText) {
  if (*name == '\0') return false;
  if (IsLabelDefined(name)) return false;
  LabelKind& row = LabelKinds[kind];
  if (row.count == Capacity(kind)) {
    console::ReportFatal(row.tooManyDiagnostic, nullptr, source::Statement());
  }
  int index = row.count;
  row.names[index] = CopyOrDie(name);
  row.warnUnused[index] = shared::IsOn(shared::Warnings) ? 1 : 0;
  row.openDelimiters[index] = shared::LabelOpen();
  row.closeDelimiters[index] = shared::LabelClose();
  if (kind == Define) {
    MacroTexts[index] = CopyOrDie(macroText != nullptr ? macroText : "");
    row.referenceCounts[index] = 1;
  } else {
    row.referenceCounts[index] = 0;
  }
  IndexLabel(kind, index, FoldedHash(name));
  ++row.count;
  shared::CountLabel();
  return true;
}

void CountReference(int kind, int index) {
  std::int16_t& count = LabelKinds[kind].referenceCounts[index];
  if (count < INT16_MAX) ++count;
}

void ShowKindCount(int kind) {
  const LabelKind& row = LabelKinds[kind];
  if (row.count == 0) return;
  char word[16];
  std::strcpy(word, kind == Define ? "macro " : row.keyword);
  std::size_t last = std::strlen(word) - 1;
  if (row.count != 1) {
    word[last] = 's';
  } else {
    word[last] = '\0';
  }
  for (char* c = word; *c; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  console::SetRole(ColourRole::Progress);
  if (shared::IsOn(shared::Inform)) {
    ConsolePrint("%s%5d %-9s (%3d left)", LineBreak, row.count, word, Capacity(kind) - row.count);
  } else {
    ConsolePrint("%s%5d %s", LineBreak, row.count, word);
  }
}

void ShowLabelSummary() {
  console::SetRole(ColourRole::Progress);
  ConsolePrint("%s: %d label%s defined:", shared::CurrentFileName, shared::LabelTotal,
               shared::LabelTotal == 1 ? "" : "s");
  for (int kind = 0; kind < kKindCount; ++kind) ShowKindCount(kind);
}

}  // namespace labels
