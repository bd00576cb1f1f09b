#include "numbering/labels/labels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/labels/reference.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/position.h"
#include "numbering/shared/text.h"
#include "numbering/source/source.h"

namespace labels {

using console::ColourRole;
using console::ConsolePrint;
using console::LineBreak;
using enum console::Diagnostic;

// Each row at its kind's place, with its own too-many diagnostic (a Fatal
// row: the store cannot take the label), a keyword length that covers the
// whole keyword, and number ranges that are not empty.
constexpr bool KindRowsAreSound() {
  for (int i = 0; i < kKindCount; ++i) {
    const LabelKind& row = LabelKinds[i];
    if (row.kind != i || row.tooManyDiagnostic != TooManyRooms + i) return false;
    if (i != Define && std::char_traits<char>::length(row.keyword) !=
                           static_cast<std::size_t>(row.keywordLength)) {
      return false;
    }
    for (int version : {0, 1}) {
      if (row.firstNumber[version] > row.lastNumber[version]) return false;
    }
  }
  return true;
}
static_assert(KindRowsAreSound(), "label kind rows: places, diagnostics, keywords, ranges");

KindStore LabelStore[kKindCount];
char* MacroTexts[kMacroCount];
std::uint16_t MacroLengths[kMacroCount];
bool MacroLineFeeds = false;

namespace {

// An index over every stored label, so that a lookup costs the same however
// many labels there are. Open addressing by the hash of the name with a to z
// folded; nothing is ever removed. Every name that could match under either
// letter-case rule lands in the same probe run, and the match that comes
// first in table order wins, as a scan of the kinds in order would give.
constexpr int MostLabels() {
  int most = 0;
  for (int version : {0, 1}) {
    int total = 0;
    for (int kind = 0; kind < kKindCount; ++kind) total += CapacityIn(Kind(kind), version);
    most = std::max(most, total);
  }
  return most;
}

constexpr int LargestCapacity() {
  int largest = 0;
  for (int version : {0, 1}) {
    for (int kind = 0; kind < kKindCount; ++kind) {
      largest = std::max(largest, CapacityIn(Kind(kind), version));
    }
  }
  return largest;
}

// A power of two, and more than twice the labels of all kinds together, so
// that the index stays at most half full.
constexpr int kIndexSize = static_cast<int>(std::bit_ceil(2u * MostLabels() + 1));

// Sixteen bytes a slot, four to a cache line: the name's length and a tag
// (the hash's high half), the label, kind and index packed so that their
// order is the table order, and the name's first bytes, so that a lookup
// touches the slot and nothing else for a name that fits.
constexpr int kIndexShift = std::bit_width(static_cast<unsigned>(LargestCapacity() - 1));
static_assert(kKindCount << kIndexShift <= INT16_MAX);
constexpr std::size_t kHeadSize = 10;

struct IndexSlot {
  std::uint32_t key;     // the name's length, and the hash's high half as a tag: KeyOf
  std::int16_t label;    // (kind << kIndexShift | index) + 1; 0: empty
  char head[kHeadSize];  // the name's first characters, zero-padded
};
static_assert(sizeof(IndexSlot) == 16);

// What a slot must hold for a name to be compared with its label's: one
// comparison for the length and the tag.
std::uint32_t KeyOf(std::uint32_t hash, std::size_t length) {
  return static_cast<std::uint32_t>(length) << 16 | hash >> 16;
}

IndexSlot Index[kIndexSize];
bool IndexReady = false;
bool IndexUsed = false;  // a label was put into Index since it was last emptied
// Two stored names that are the same with a to z and A to Z taken alike
// (stored while CaseSensitive was on). Until there are, a name matches at
// most one label, and a lookup ends at the first match.
bool FoldedTwins = false;

int AllocatedCapacity[kKindCount];  // labels each kind's arrays were made for

using shared::Load4;
using shared::Load8;

// The hash leaves bit 5 of every byte out, which is all that a to z and A
// to Z differ in; the few other bytes it pairs up (such as "[" and "{") are
// told apart by the comparison. The name is taken eight bytes at a time, the
// first byte lowest, the last word filled up with zeros: a reference in a
// line is hashed as its end is looked for, the line read once.
constexpr std::uint64_t kFold = 0xDFDFDFDFDFDFDFDFull;
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;

[[gnu::always_inline]] inline std::uint64_t MixWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ (word & kFold)) * kMix;
  return hash ^ (hash >> 29);
}

[[gnu::always_inline]] inline std::uint32_t FinishHash(std::uint64_t hash, std::size_t length) {
  hash = (hash ^ length) * kMix;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t FoldedHash(const char* name, std::size_t length) {
  std::uint64_t hash = 0;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) hash = MixWord(hash, LowFirstWord(name + at, 8));
  if (at < length) hash = MixWord(hash, LowFirstWord(name + at, length - at));
  return FinishHash(hash, length);
}

/// The first `length` bytes of `a` and `b` are the same.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t length) {
  if (length >= 8) {
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
      if (Load8(a + at) != Load8(b + at)) return false;
    }
    return Load8(a + length - 8) == Load8(b + length - 8);
  }
  if (length >= 4) return Load4(a) == Load4(b) && Load4(a + length - 4) == Load4(b + length - 4);
  for (std::size_t at = 0; at < length; ++at) {
    if (a[at] != b[at]) return false;
  }
  return true;
}

void ClearIndex() {
  // Every byte 0, in one memset rather than a loop that the fuzzer's
  // instrumentation makes slow; and none at all at process start, where
  // the index is empty still: 128 KiB, a quarter of a small game's own
  // work, and pages that the run would not touch otherwise.
  static_assert(std::is_trivially_copyable_v<IndexSlot>);
  if (IndexUsed) std::memset(Index, 0, sizeof Index);
  IndexUsed = false;
  IndexReady = true;
  FoldedTwins = false;
}

/// The first `length` bytes of `a` and `b` are the same with a to z and A
/// to Z taken alike.
bool SameFolded(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (shared::UpperCase(a[i]) != shared::UpperCase(b[i])) return false;
  }
  return true;
}

/// The stored name of an index slot, `length` characters.
[[gnu::always_inline]] inline const char* StoredName(const IndexSlot& slot, std::size_t length) {
  if (length <= kHeadSize) return slot.head;
  const int label = slot.label - 1;
  return LabelStore[label >> kIndexShift].names[label & ((1 << kIndexShift) - 1)];
}

void IndexLabel(Kind kind, int index, const char* name) {
  const std::size_t length = std::strlen(name);
  const std::uint32_t hash = FoldedHash(name, length);
  const std::uint32_t key = KeyOf(hash, length);
  std::uint32_t position = hash & (kIndexSize - 1);
  for (; Index[position].label != 0; position = (position + 1) & (kIndexSize - 1)) {
    const IndexSlot& slot = Index[position];
    if (slot.key == key && SameFolded(StoredName(slot, length), name, length)) {
      FoldedTwins = true;
    }
  }
  IndexSlot& slot = Index[position];
  slot.key = key;
  slot.label = static_cast<std::int16_t>((kind << kIndexShift | index) + 1);
  IndexUsed = true;
  std::memset(slot.head, 0, sizeof slot.head);
  std::memcpy(slot.head, name, std::min(length, kHeadSize));
}

/// The stored name equals `length` characters of `name`, exactly or (unless
/// CaseSensitive) with a to z and A to Z taken alike.
[[gnu::always_inline]] inline bool SameName(const char* stored, const char* name,
                                            std::size_t length) {
  if (SameBytes(stored, name, length)) return true;
  if (shared::IsOn(shared::CaseSensitive)) return false;
  return SameFolded(stored, name, length);
}

char* CopyOrDie(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy == nullptr) console::ReportFatal(OutOfMemory, nullptr, source::Statement());
  std::strcpy(copy, text);
  return copy;
}

}  // namespace

int Capacity(Kind kind) {
  return CapacityIn(kind, shared::Version());
}

int FirstNumber(Kind kind) {
  return LabelKinds[kind].firstNumber[shared::Version()];
}

namespace {

void* AllocateOrDie(std::size_t size) {
  void* block = std::calloc(1, size);
  if (block == nullptr) console::StopEarly(console::EarlyStop::NoMemory, nullptr);
  return block;
}

// Frees a kind's per-label arrays (not the names in them).
void FreeArrays(KindStore& kind) {
  std::free(kind.names);
  std::free(kind.referenceCounts);
  std::free(kind.warnUnused);
  std::free(kind.openDelimiters);
  std::free(kind.closeDelimiters);
  kind.names = nullptr;
  kind.referenceCounts = kind.warnUnused = nullptr;
  kind.openDelimiters = kind.closeDelimiters = nullptr;
}

}  // namespace

void AllocateLabelStore() {
  for (int number = 0; number < kKindCount; ++number) {
    KindStore& kind = LabelStore[number];
    const int wanted = Capacity(Kind(number));
    std::size_t capacity = static_cast<std::size_t>(wanted);
    if (kind.names != nullptr && AllocatedCapacity[number] == wanted) {
      // Arrays kept by ResetLabelStore for the same version: zeroed as new.
      std::memset(kind.names, 0, capacity * sizeof(char*));
      std::memset(kind.referenceCounts, 0, capacity * sizeof(std::int16_t));
      std::memset(kind.warnUnused, 0, capacity * sizeof(std::int16_t));
      std::memset(kind.openDelimiters, 0, capacity);
      std::memset(kind.closeDelimiters, 0, capacity);
      continue;
    }
    FreeArrays(kind);
    AllocatedCapacity[number] = wanted;
    kind.names = static_cast<char**>(AllocateOrDie(capacity * sizeof(char*)));
    kind.referenceCounts =
        static_cast<std::int16_t*>(AllocateOrDie(capacity * sizeof(std::int16_t)));
    kind.warnUnused = static_cast<std::int16_t*>(AllocateOrDie(capacity * sizeof(std::int16_t)));
    kind.openDelimiters = static_cast<char*>(AllocateOrDie(capacity));
    kind.closeDelimiters = static_cast<char*>(AllocateOrDie(capacity));
  }
  ClearIndex();
}

namespace {

// Only what was made is freed, as tests and fuzzing reset the store for every
// run: a name or macro text is made at the count's place before the count
// goes up, so none lies past the count's next place.
void FreeMade(void* block) {
  if (block != nullptr) std::free(block);
}

}  // namespace

void ResetLabelStore() {
  for (int kind = 0; kind < kKindCount; ++kind) {
    KindStore& row = LabelStore[kind];
    if (row.names != nullptr) {
      const int made = std::min(row.count + 1, AllocatedCapacity[kind]);
      for (int i = 0; i < made; ++i) {
        FreeMade(row.names[i]);
        row.names[i] = nullptr;
      }
    }
    row.count = 0;
  }
  for (int i = 0; i < kMacroCount; ++i) {
    if (MacroTexts[i] == nullptr) break;
    std::free(MacroTexts[i]);
    MacroTexts[i] = nullptr;
  }
  MacroLineFeeds = false;
  IndexReady = false;
}

bool FindLabel(const char* name, Kind& kind, int& index) {
  return FindLabel(name, std::strlen(name), kind, index);
}

namespace {

// The lookup of a name whose hash is known.
[[gnu::always_inline]] inline bool LookUp(const char* name, std::size_t length, std::uint32_t hash,
                                          Kind& kind, int& index) {
  if (!IndexReady) return false;
  const std::uint32_t key = KeyOf(hash, length);
  int best = INT16_MAX;
  for (std::uint32_t position = hash & (kIndexSize - 1); Index[position].label != 0;
       position = (position + 1) & (kIndexSize - 1)) {
    const IndexSlot& slot = Index[position];
    if (slot.key != key || !SameName(StoredName(slot, length), name, length)) continue;
    if (!FoldedTwins) {
      best = slot.label - 1;
      break;
    }
    best = std::min<int>(best, slot.label - 1);
  }
  if (best == INT16_MAX) return false;
  kind = Kind(best >> kIndexShift);
  index = best & ((1 << kIndexShift) - 1);
  return true;
}

}  // namespace

bool FindLabel(const char* name, std::size_t length, Kind& kind, int& index) {
  return LookUp(name, length, FoldedHash(name, length), kind, index);
}

bool LookUpReference(const char* name, const char* stop, char close, const char*& closing,
                     Kind& kind, int& index) {
  std::uint64_t hash = 0;
  closing =
      FindClosing(name, stop, close, [&hash](std::uint64_t word) { hash = MixWord(hash, word); });
  if (closing == stop) return false;
  const std::size_t length = static_cast<std::size_t>(closing - name);
  return LookUp(name, length, FinishHash(hash, length), kind, index);
}

namespace {

bool IsLabelDefined(const char* name) {
  Kind kind;
  int index;
  if (!FindLabel(name, kind, index)) return false;
  console::ReportDiagnostic(LabelRedefined, nullptr, source::Statement());
  return true;
}

}  // namespace

bool AddLabel(const char* name, Kind kind, const char* macroText) {
  if (*name == '\0') return false;
  if (IsLabelDefined(name)) return false;
  KindStore& row = LabelStore[kind];
  if (row.count == Capacity(kind)) {
    console::ReportFatal(LabelKinds[kind].tooManyDiagnostic, nullptr, source::Statement());
  }
  int index = row.count;
  row.names[index] = CopyOrDie(name);
  row.warnUnused[index] = shared::IsOn(shared::Warnings) ? 1 : 0;
  row.openDelimiters[index] = shared::LabelOpen();
  row.closeDelimiters[index] = shared::LabelClose();
  if (kind == Define) {
    MacroTexts[index] = CopyOrDie(macroText != nullptr ? macroText : "");
    MacroLengths[index] = static_cast<std::uint16_t>(std::strlen(MacroTexts[index]));
    if (std::memchr(MacroTexts[index], '\n', MacroLengths[index]) != nullptr) MacroLineFeeds = true;
    row.referenceCounts[index] = 1;
  } else {
    row.referenceCounts[index] = 0;
  }
  IndexLabel(kind, index, row.names[index]);
  ++row.count;
  shared::CountLabel();
  return true;
}

namespace {

void ShowKindCount(Kind kind) {
  const KindStore& row = LabelStore[kind];
  if (row.count == 0) return;
  char word[16];
  std::strcpy(word, kind == Define ? "macro " : LabelKinds[kind].keyword);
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

}  // namespace

void ShowLabelSummary() {
  console::SetRole(ColourRole::Progress);
  ConsolePrint("%s: %d label%s defined:", shared::CurrentFileName, shared::LabelTotal,
               shared::LabelTotal == 1 ? "" : "s");
  for (int kind = 0; kind < kKindCount; ++kind) ShowKindCount(Kind(kind));
}

}  // namespace labels
