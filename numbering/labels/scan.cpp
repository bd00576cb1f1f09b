/*
 * Reads the source once and fills the label store. ScanLabels registers the two DEFINE callbacks
 * before the first NextLine, then matches every statement against the declaration keywords and,
 * when none fits, the block keywords. A declaration goes through CutLabels to AddLabel, while
 * macros reach AddLabel through StoreMacro. Whoever listens on shared::Watcher hears only of
 * labels that were stored.
 */
#include <cstring>
#include <string>

#include "numbering/console/console.h"
#include "numbering/labels/labels.h"
#include "numbering/labels/reference.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace labels {

namespace {

// Checked at compile time: a length too short would let a mere prefix open a block. The trailing
// blank counts, so "TEXT " needs 5.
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

char LabelBuffer[shared::kLineSize];  // the label being cut out of a declaration line

// Stores the labels of a declaration line of `kind`.
void CutLabels(Kind kind) {
  const char open = shared::LabelOpen();
  const char close = shared::LabelClose();
  const char* search = source::Statement();
  const char* const stop = search + std::strlen(search);
  for (;;) {
    const Reference label = FindReference(search, stop, open, close);
    if (!label.Closed(stop)) return;
    // With the opening delimiter at 5 and the closing one at 10, the name has 10 - 5 - 1 = 4
    // characters.
    std::size_t length = static_cast<std::size_t>(label.closing - label.opening - 1);
    std::memcpy(LabelBuffer, label.opening + 1, length);
    LabelBuffer[length] = '\0';
    // An empty or repeated name is refused, but on a line of several labels the loop still goes on
    // to the next one.
    if (AddLabel(LabelBuffer, kind, nullptr)) {
      source::ShowProgress(false);
      if (shared::Watcher.declared != nullptr) {
        shared::Watcher.declared(kind, LabelStore[kind].count - 1, shared::LineNumber,
                                 static_cast<int>(label.opening + 1 - source::CurrentLine),
                                 static_cast<int>(length));
      }
    }
    if (!LabelKinds[kind].manyPerLine) return;
    // Goes on behind the closing delimiter: where both delimiters are the same character, it would
    // otherwise be taken for the next opening.
    search = label.closing + 1;
  }
}

// The DEFINE directive's macro, stored while scanning.
void StoreMacro(const char* label, const char* text, int line, int column) {
  if (AddLabel(label, Define, text) && shared::Watcher.macroDefined != nullptr) {
    shared::Watcher.macroDefined(LabelStore[Define].count - 1, line, column,
                                 static_cast<int>(std::strlen(label)));
  }
}

// The DEFINE directive's label, found as every reference is.
void FindDefineLabel(const char* text, const char*& opening, const char*& closing) {
  const char* const stop = text + std::strlen(text);
  const Reference label = FindReference(text, stop, shared::LabelOpen(), shared::LabelClose());
  opening = label.opening;
  // FindReference marks an unclosed label with the end of the text; the caller gets null instead.
  closing = label.Closed(stop) ? label.closing : nullptr;
}

}  // namespace

void ScanLabels() {
  shared::EnterPhase(shared::Phase::Scanning);
  source::RegisterDefineHandler(StoreMacro);
  source::RegisterLabelFinder(FindDefineLabel);
  console::SetRole(console::ColourRole::Heading);
  console::ConsolePrint("%sScanning for labels...%s", console::LineBreak, console::LineBreak);
  source::ShowProgress(false);
  while (source::NextLine()) {
    const char* start = source::Statement();
    const int kind = DeclarationIndex.Find(start);
    if (kind >= 0) {
      CutLabels(Kind(kind));
      if (LabelKinds[kind].skipsBlock) source::SkipBlock();
      continue;
    }
    // Game text is passed over, so a line in it that begins like a declaration stores no label.
    if (BlockKeywordIndex.Find(start) >= 0) source::SkipBlock();
  }
  ShowLabelSummary();
}

}  // namespace labels
