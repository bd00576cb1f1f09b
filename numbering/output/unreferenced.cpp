/*
 * Walks the label store of each kind and lists, under a single warning heading, the labels marked
 * for the check. When none qualifies, nothing is printed and the console role is left alone.
 */
#include "numbering/console/console.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"

namespace output {

void ReportUnreferencedLabels() {
  bool headingShown = false;
  for (int kind = 0; kind < labels::kKindCount; ++kind) {
    const labels::KindStore& row = labels::LabelStore[kind];
    for (int index = 0; index < row.count; ++index) {
      // A label with a count of 1 is still listed; 2 is the lowest count that keeps it out.
      if (row.warnUnused[index] == 0 || row.referenceCounts[index] >= 2) continue;
      if (!headingShown) {
        console::SetRole(console::ColourRole::Warning);
        console::ConsolePrint("%sWarning: label(s) defined but not referenced:",
                              console::LineBreak);
        headingShown = true;
      }
      console::ConsolePrint("%s  %-9s%c%s%c", console::LineBreak, labels::LabelKinds[kind].keyword,
                            row.openDelimiters[index], row.names[index],
                            row.closeDelimiters[index]);
    }
  }
  if (headingShown) console::ConsolePrint("%s", console::LineBreak);
}

}  // namespace output
