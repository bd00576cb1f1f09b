#include <cstring>
#include <string>

#include "numbering/console/console.h"
#include "numbering/labels/labels.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/source/source.h"

namespace labels {

// clang-format off
constexpr BlockKeyword BlockKeywords[kBlockKeywordCount] = {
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

constexpr bool LengthsCoverKeywords() {
  for (const BlockKeyword& row : BlockKeywords) {
    if (std::char_traits<char>::length(row.keyword) !=
        static_cast<std::size_t>(row.keywordLength)) {
      return false;
    }
  }
  return true;
}
static_assert(LengthsCoverKeywords(), "a block keyword's length covers the whole keyword");

namespace {

char LabelBuffer[shared::kLineSize];  // the label being cut out of a declaration line

// Stores the labels of a declaration line of `kind`.
void CutLabels(Kind kind) {
  const char open = shared::LabelOpen();
  const char close = shared::LabelClose();
  const char* search = source::Statement();
  for (;;) {
    const char* start = std::strchr(search, open);
    if (start == nullptr) return;
    const char* end = std::strchr(start + 1, close);
    if (end == nullptr) return;
    std::size_t length = static_cast<std::size_t>(end - start - 1);
    std::memcpy(LabelBuffer, start + 1, length);
    LabelBuffer[length] = '\0';
    if (AddLabel(LabelBuffer, kind, nullptr)) source::ShowProgress(false);
    if (!LabelKinds[kind].manyPerLine) return;
    search = end + 1;
  }
}

// The DEFINE directive's macro, stored while scanning.
void StoreMacro(const char* label, const char* text) {
  AddLabel(label, Define, text);
}

}  // namespace

void ScanLabels() {
  shared::EnterPhase(shared::Phase::Scanning);
  source::RegisterDefineHandler(StoreMacro);
  console::SetRole(console::ColourRole::Heading);
  console::ConsolePrint("%sScanning for labels...%s", console::LineBreak, console::LineBreak);
  source::ShowProgress(false);
  while (source::NextLine()) {
    const char* start = source::Statement();
    int kind = -1;
    for (int k = 0; k < Define; ++k) {
      if (shared::ComparePrefix(start, LabelKinds[k].keyword, LabelKinds[k].keywordLength) == 0) {
        kind = k;
        break;
      }
    }
    if (kind >= 0) {
      CutLabels(Kind(kind));
      if (LabelKinds[kind].skipsBlock) source::SkipBlock();
      continue;
    }
    for (const BlockKeyword& block : BlockKeywords) {
      if (shared::ComparePrefix(start, block.keyword, block.keywordLength) == 0) {
        source::SkipBlock();
        break;
      }
    }
  }
  ShowLabelSummary();
}

}  // namespace labels
