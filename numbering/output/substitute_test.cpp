// Replacing the label references of a line. The single pass from left to
// right and the replacing of one reference at a time must give the same
// line, counts, comment and diagnostics: every row runs both ways, under
// both StaticMacros and both CaseSensitive values, and the rows that say
// what the line becomes are held to that as well.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/fake_host.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/option_values.h"
#include "numbering/source/source.h"
#include "numbering/support/fresh_process.h"

namespace {

using shared::kLineLimit;

// Everything a replaced line leaves behind.
struct Outcome {
  std::string line;
  int converted = 0;
  std::vector<int> references;  // every label's reference count, kind by kind
  int notConverted = 0;
  std::string comment;  // LabelComment (Document is on)
  std::string console;  // the diagnostics, on the redirected console
  int status = 0;       // of a fatal stop; 0 when the line was done

  bool operator==(const Outcome&) const = default;
};

// A long line shown by its ends.
std::string Shown(const std::string& text) {
  if (text.size() <= 64) return text;
  return text.substr(0, 16) + "..." + text.substr(text.size() - 32);
}

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "line \"" << Shown(o.line) << "\" (" << o.line.size() << "), converted " << o.converted
      << ", not converted " << o.notConverted << ", status " << o.status << ", comment \""
      << o.comment << "\", console \"" << Shown(o.console) << "\", references";
  for (int count : o.references) *os << ' ' << count;
}

// FLAG labels: "a" (1), "zz" (2), and one for every name width from 1 to 20
// ("k" to "kkk...k"), numbered from 3 by width.
constexpr int kWidths = 20;

std::string FlagName(int width) {
  return std::string(static_cast<std::size_t>(width), 'k');
}

std::string FlagNumber(int width) {
  return std::to_string(width + 2);
}

// A macro for every text width from 0 to 20, "m0" to "m20", of as many "M".
std::string MacroName(int width) {
  return "m" + std::to_string(width);
}

struct Macro {
  const char* name;
  const char* text;
};
constexpr Macro kMacros[] = {
    {"hello", "HELLO [Lamp]"},  // a reference in a macro
    {"self", "[self]"},         // refers to itself
    {"ten", "0123456789"},      // for the line limit
    {"lb", "["},                // a reference that runs across the macro's end
    {"nest", "[hello] and [zz]"},
};

void StoreLabels() {
  labels::AllocateLabelStore();
  labels::AddLabel("a", labels::Flag, nullptr);
  labels::AddLabel("zz", labels::Flag, nullptr);
  for (int width = 1; width <= kWidths; ++width) {
    labels::AddLabel(FlagName(width).c_str(), labels::Flag, nullptr);
  }
  labels::AddLabel("Lamp", labels::Noun, nullptr);  // 200
  labels::AddLabel("N", labels::Noun, nullptr);     // 201: a number as long as its reference
  for (int width = 0; width <= kWidths; ++width) {
    labels::AddLabel(MacroName(width).c_str(), labels::Define,
                     std::string(static_cast<std::size_t>(width), 'M').c_str());
  }
  for (const Macro& macro : kMacros) labels::AddLabel(macro.name, labels::Define, macro.text);
}

struct Options {
  bool staticMacros;
  bool caseSensitive;
};
constexpr Options kOptions[] = {{false, false}, {true, false}, {false, true}, {true, true}};

Outcome Replace(const std::string& text, Options options, bool oneAtATime, const char* delimiters) {
  support::StartProcess(false, false);
  shared::SetText(shared::LabelDelimiters, delimiters);
  StoreLabels();
  shared::SetSwitch(shared::StaticMacros, options.staticMacros);
  shared::SetSwitch(shared::CaseSensitive, options.caseSensitive);
  shared::SetSwitch(shared::Document, 1);
  output::ReplaceOneAtATime(oneAtATime);
  std::memcpy(source::LineBuffer, text.c_str(), text.size() + 1);
  source::CurrentLine = source::LineBuffer;
  source::LineStart = static_cast<int>(std::min(text.find_first_not_of(" \t"), text.size()));

  Outcome outcome;
  try {
    const std::size_t length = output::SubstituteLine(source::LineStart);
    outcome.line.assign(source::CurrentLine, length);
  } catch (const host::fake::ExitCalled& exit) {
    outcome.status = exit.status;
    outcome.line = source::CurrentLine;
  }
  outcome.converted = output::ConvertedCount;
  for (const labels::KindStore& kind : labels::LabelStore) {
    for (int i = 0; i < kind.count; ++i) outcome.references.push_back(kind.referenceCounts[i]);
  }
  outcome.notConverted = console::LabelsNotConverted;
  outcome.comment = output::LabelComment;
  outcome.console = host::fake::DosOutput();
  return outcome;
}

struct Row {
  std::string name;
  std::string text;
  std::string becomes;  // with StaticMacros and CaseSensitive off; empty: not said
  int converted = -1;   // with them off; -1: not said
  int status = 0;       // with them off
  const char* delimiters = "[]";
};

// Runs every row both ways under every option: the two must agree, and with
// the options off give what the row says.
void Check(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (const Options& options : kOptions) {
      SCOPED_TRACE(row.name + (options.staticMacros ? ", StaticMacros" : "") +
                   (options.caseSensitive ? ", CaseSensitive" : ""));
      const Outcome onePass = Replace(row.text, options, false, row.delimiters);
      const Outcome oneAtATime = Replace(row.text, options, true, row.delimiters);
      EXPECT_EQ(onePass, oneAtATime);
      if (!options.staticMacros && !options.caseSensitive) {
        if (!row.becomes.empty()) {
          EXPECT_EQ(onePass.line, row.becomes);
        }
        if (row.converted >= 0) {
          EXPECT_EQ(onePass.converted, row.converted);
        }
        EXPECT_EQ(onePass.status, row.status);
      }
    }
  }
}

const int kTooLong = shared::FatalStatus(console::ExpansionTooLong);

TEST(Substitution, BothWaysAgreeOnTheDesignedCases) {
  std::string thirtyTwo;
  for (int i = 0; i < 32; ++i) thirtyTwo += "[a]";
  Check({
      {"first noun", "GET [Lamp]", "GET 200", 1},
      {"letter case", "GET [lamp] [LAMP]", "GET 200 200"},
      {"next reference right behind a word copy", "SET [a]xxxxx[zz]", "SET 1xxxxx2"},
      {"empty label", "SET [] [a]", "SET [] 1", 1},
      {"opening delimiter in the label", "SET [[Lamp]", "SET [[Lamp]"},
      {"undefined", "SET [Box] [a]", "SET [Box] 1"},
      {"no closing delimiter", "SAY [Lamp] and [Box", "SAY 200 and [Box"},
      {"closing delimiter first", "] [a] ]", "] 1 ]"},
      {"macro with a reference", "SAY [hello]!", "SAY HELLO 200!", 2},
      {"macros within macros", "[nest]", "HELLO 200 and 2"},
      {"macro refers to itself", "X [self] [a]", "X [self] [a]", 30},
      {"32 references", thirtyTwo, std::string(31, '1') + "[a]", 30},
      {"reference across a macro's end", "[lb]Lamp] [lb]", "200 ["},
      {"empty macro", "A[m0]B", "AB"},
      {"one delimiter for both", "GET |Lamp| NOW |a|", "GET 200 NOW 1", 2, 0, "||"},
      {"statement start", "   [a] [zz]", "   1 2"},
  });
}

// The line limit: a replaced line holds at most kLineLimit - 1 characters.
TEST(Substitution, BothWaysStopAtTheLineLimit) {
  const auto x = [](std::size_t count) { return std::string(count, 'x'); };
  const std::size_t limit = kLineLimit;
  Check({
      {"macro up to the limit", x(limit - 11) + "[ten]", x(limit - 11) + "0123456789"},
      {"macro one past it", x(limit - 10) + "[ten]", "", -1, kTooLong},
      {"two macros up to it", x(limit - 21) + "[ten][ten]", x(limit - 21) + "01234567890123456789"},
      {"the second one past it", x(limit - 20) + "[ten][ten]", "", -1, kTooLong},
      {"number as long as its reference, up to it", x(limit - 4) + "[N]", x(limit - 4) + "201"},
      {"on a full line", x(limit - 3) + "[N]", "", -1, kTooLong},
      {"macro before text up to it", "[ten]" + x(limit - 11), "0123456789" + x(limit - 11)},
      {"and past it", "[ten]" + x(limit - 10), "", -1, kTooLong},
      {"shrinking on a full line", x(limit - 6) + "[kkkk]", x(limit - 6) + FlagNumber(4)},
  });
}

// Every width around the eight-byte steps of the searches and the copies:
// of the text before a reference, of its name, and of the text between two
// references (none: back to back).
TEST(Substitution, BothWaysAgreeAtEveryWidth) {
  std::vector<Row> rows;
  for (int before = 0; before <= 9; before += 3) {
    for (int width = 1; width <= kWidths; ++width) {
      for (int gap = 0; gap <= 17; ++gap) {
        const std::string lead = "S" + std::string(static_cast<std::size_t>(before), ' ');
        const std::string between(static_cast<std::size_t>(gap), 'x');
        const int other = kWidths + 1 - width;
        rows.push_back(
            {"before " + std::to_string(before) + ", name " + std::to_string(width) + ", gap " +
                 std::to_string(gap),
             lead + "[" + FlagName(width) + "]" + between + "[" + FlagName(other) + "][zz]",
             lead + FlagNumber(width) + between + FlagNumber(other) + "2"});
      }
    }
  }
  // Macros of every length, shorter and longer than their reference, so
  // that the text behind moves either way and is searched again or not.
  for (int width = 0; width <= kWidths; ++width) {
    for (int gap = 0; gap <= 9; ++gap) {
      const std::string between(static_cast<std::size_t>(gap), 'x');
      const std::string text(static_cast<std::size_t>(width), 'M');
      rows.push_back({"macro " + std::to_string(width) + ", gap " + std::to_string(gap),
                      "[" + MacroName(width) + "]" + between + "[a][" + MacroName(width) + "]",
                      text + between + "1" + text});
    }
  }
  Check(rows);
}

}  // namespace
