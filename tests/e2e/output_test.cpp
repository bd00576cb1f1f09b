// End-to-end cases for the output side of korvel: label substitution, the
// routing of lines to the five output files, short-cut messages and the
// report of labels that were declared but never used. Every row runs the
// built program in a fresh directory and compares the console text, the exit
// status and the bytes of every file left behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// ---- Expected console text ------------------------------------------------------

const std::string kWriting = "\n\nWriting output files...\n";
// Takes the place of kWriting when Console() is called with test set, which the +T row does. Both
// headings start with two line breaks because the label summary before them ends without one.
const std::string kTesting = "\n\nTesting label references...\n";

// The label summary at the end of the scanning pass: the heading, then one
// line per kind that has labels (each begins with a line break; the summary
// itself ends without one).
std::string Defined(int total, const std::vector<std::string>& kinds) {
  // The noun is singular for exactly one label, so zero reads "0 labels defined:" and has no kind
  // lines below it. The total is not derived from the kinds: a row has to state both so that they
  // agree, as in Defined(3, {"    2 nouns", "    1 macro"}).
  std::string text =
      "GAME.QND: " + std::to_string(total) + (total == 1 ? " label" : " labels") + " defined:";
  // The entries are taken as they stand, so the caller supplies the alignment: the number is
  // right-aligned in five columns, as in "    2 nouns", "   10 messages" or "  249 messages".
  for (const std::string& kind : kinds) text += "\n" + kind;
  return text;
}

// What a whole run prints: banner, scanning heading, whatever the scanning
// pass reported, the label summary, the writing heading and the rest.
std::string Console(const std::string& scanned, const std::string& defined,
                    const std::string& written, bool test = false) {
  // The parts are joined without separators. Text passed as `scanned` or `written` must therefore
  // bring its own final line break, while `defined` must not end in one, since the heading that
  // follows starts with two.
  return kBanner + "\nScanning for labels...\n" + scanned + defined + (test ? kTesting : kWriting) +
         written;
}

// Offending texts of 30 characters or more are shown as their first 26 and "...".
std::string Cut(const std::string& text) {
  // A text of 29 characters passes whole, while one of 30 comes back as 26 plus three dots, again
  // 29 characters. Diag() does not shorten its detail, so a row whose offending text can reach 30
  // characters has to call this itself.
  return text.size() >= 30 ? text.substr(0, 26) + "..." : text;
}

// One diagnostic line: the colon stands in the 21st column after the message.
std::string Diag(const std::string& severity, int line, const std::string& message,
                 const std::string& detail, const std::string& file = "GAME.QND") {
  // The prefix takes 28 characters with the names and line numbers used here: 9 for the severity
  // with its colon, 12 for the file, 2 for " @", 4 for the line number and 1 blank. A longer file
  // name or a line number above 9999 widens it and moves the colon to the right.
  char head[64];
  std::snprintf(head, sizeof head, "%-9s%-12s @%4d ", (severity + ":").c_str(), file.c_str(), line);
  // The padding is an unsigned subtraction, so a message may have at most 20 characters.
  // "(Expansion too long)" and "(No closing m-delim)" have exactly 20 and get no padding; "(Disk
  // full)" has 11 and gets 9 blanks.
  return head + message + std::string(20 - message.size(), ' ') + ": " + detail + "\n";
}

// Builds the list of unreferenced labels that closes a run's console text. Callers leave it out
// altogether when no label is to be reported, because the heading is not expected alone. The
// entries must already be in the order of the report, with the kind padded to nine columns, as in
// "ROOM     [Cellar]".
std::string Report(const std::vector<std::string>& entries) {
  // The leading line break leaves an empty line between the conversion counts and the warning,
  // because the counts already end their own line.
  std::string text = "\nWarning: label(s) defined but not referenced:";
  for (const std::string& entry : entries) text += "\n  " + entry;
  // Unlike Defined(), the report ends with a line break, as it is the last thing printed in the
  // rows that expect it.
  return text + "\n";
}

// ---- Expected files -----------------------------------------------------------------

std::string Repeat(const std::string& piece, int times, const std::string& between = "") {
  // An empty result is what `times` of zero gives.
  std::string text;
  // The separator goes in front of each piece but the first, so none trails: Repeat("[R]", 3, " ")
  // is "[R] [R] [R]". Rows that need a blank after the last piece add it themselves.
  for (int i = 0; i < times; ++i) text += (i > 0 ? between : "") + piece;
  return text;
}

// ---- Rows -----------------------------------------------------------------------------

struct Row {
  // Becomes the last part of the test's name through RowName(). GoogleTest accepts only letters,
  // digits and underscores there, and the name must be unique within its suite.
  std::string name;
  // The rows fill this struct with designated initialisers, which must follow the order of
  // declaration, so moving a member breaks the rows that name it.
  Files files;  // GAME.QND and whatever else the directory holds before the run
  std::vector<std::string> args;
  // The complete console text, compared byte for byte, normally built with Console(). A change of
  // one blank in the program's output fails the row.
  std::string out;
  // The rows use 0 for a run without errors, 2 when an Error diagnostic was printed, 1 when an
  // output file can't be opened, and 11, 15 or 26 for the Fatal diagnostics. Warnings and the
  // report of unreferenced labels leave it at 0.
  int status = 0;
  // Left empty, it claims that the run adds no file at all, which is how the rows for Fatal stops
  // show that nothing was published. Line ends are given as "\n" here, because CheckRow() passes
  // the text through Dos().
  FileMap written = {};  // files the run leaves besides the ones it was given (DOS text)
  // No row sets it; the default initialiser lets the rows leave it out.
  Env env = {};
};

// Handed to the instantiations that use Row, so that a failing test is listed under the row's name
// instead of its index in the vector.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Runs one row and compares everything the run left behind. The checks are EXPECT, not ASSERT, so
// a wrong exit status does not hide a difference in the console text or in the files.
void CheckRow(const Row& row) {
  // The braces fill the case by position: files, arguments, environment. The file-size limit,
  // which FileSizeLimitKeepsTheLastGoodRun sets by name, keeps its default.
  Outcome got = RunCase({row.files, row.args, row.env});
  EXPECT_TRUE(ExitedWith(got.status, row.status));
  EXPECT_TRUE(SameBytes("stdout", row.out, got.out));
  // Holds for the failing rows too: Error and Fatal diagnostics are expected on standard output,
  // and nothing may reach standard error.
  EXPECT_EQ("", got.err);

  // The expected state starts from what the row put into the directory. The source must therefore
  // come through the run unchanged, and so must an older output file that the run is not meant to
  // replace.
  FileMap files;
  std::map<std::string, std::string> links;
  // Regular files and symbolic links are compared in separate maps, and for a link the data is its
  // target. A directory entry goes into neither map: the folder GAME.CMD of the test-mode row is
  // set up for the run but not expected among the files.
  for (const auto& [name, entry] : row.files) {
    if (entry.kind == Entry::Kind::kFile) files[name] = entry.data;
    if (entry.kind == Entry::Kind::kSymlink) links[name] = entry.data;
  }
  // This comes after the given files, so a name that occurs in both takes the content the run
  // should have written. Only these texts go through Dos(); given files are compared with exactly
  // the bytes the row states.
  for (const auto& [name, text] : row.written) files[name] = Dos(text);
  EXPECT_TRUE(SameFiles(files, got.files));
  // A link set up as GAME.DAT or GAME.MSG must still be a link to the same target afterwards. A
  // run that replaced it with a regular file would fail here.
  EXPECT_EQ(links, got.links);
}

// Two nouns that many substitution rows refer to: Lamp is 200, Box 201.
const std::string kNouns = "NOUN [Lamp]\nEND_NOUN\nNOUN [Box]\nEND_NOUN\n";
// The program puts an empty line behind each END_NOUN that closes its section, though kNouns has
// none. Numbers follow the order of declaration, so swapping the two nouns would swap 200 and 201
// in the rows built on them.
const std::string kNounsDat = "NOUN 200\nEND_NOUN\n\nNOUN 201\nEND_NOUN\n\n";
const std::string kNounsDefined = Defined(2, {"    2 nouns"});

// ---- Label substitution ------------------------------------------------------------

std::vector<Row> SubstitutionRows() {
  // Serves the two rows on either side of the expansion limit. 10 blanks, 500 x, these 500 y and
  // 12 z make 1022 characters, which is accepted; with 13 z the line reaches 1023 and the run ends
  // with status 11.
  const std::string macro500 = std::string(500, 'y');
  // The blanks count towards the limit, but the diagnostic of the 1023 row shows the line without
  // them: its text starts with the first x.
  const std::string blanks10 = std::string(10, ' ');
  // References with text of every width from none to past a word of eight
  // bytes between them, long labels and macros searched again side by side:
  // the text moves left by different amounts as the references shrink.
  std::string packed = "[Lamp]";
  // Grows in step with `packed`, holding the result of each piece added there. A change to one
  // string needs the matching change to the other.
  std::string packedOut = "200";
  // Each "[Box]" shrinks from five bytes to three, so the text behind it moves two bytes further
  // left with every reference. The 18 turns give gaps from 0 to 17 bytes, which pass both 8 and
  // 16.
  for (int width = 0; width <= 17; ++width) {
    packed += std::string(static_cast<std::size_t>(width), '-') + "[Box]";
    packedOut += std::string(static_cast<std::size_t>(width), '-') + "201";
  }
  // Here the line grows before it shrinks: "[Greeting]" has 10 bytes, its macro text "HELLO
  // [Lamp]" has 12, and the result "HELLO 200" has 9. Two macros stand side by side, so the second
  // is found right behind text just put in.
  packed += "[Greeting][Greeting]x[LAMP]";
  // The row expects 26 conversions: 2 declarations, 1 Lamp, 18 Box, 2 macros, the 2 Lamps inside
  // them and the final "[LAMP]". The line itself holds 24 of these, which stays below the cap of
  // 30 counted replacements on one line.
  packedOut += "HELLO 200HELLO 200x200";
  // The cap rows work like this: 30 replacements on a line are counted, the next is put in
  // uncounted and the one after it is left with "(Macro recursion)". In the row with 32
  // references, 2 declarations and 30 Lamps give 32 converted, "[Box]" becomes 201 without
  // counting, and the last "[Lamp]" is the one not converted. In the self-referencing row the
  // uncounted step adds the 31st "a". A declaration counts as a conversion but not as a use, so a
  // label that is only declared still appears in the report.
  return {
      {.name = "TextOfEveryWidthBetweenReferences",
       .files = {{"GAME.QND", kNouns + "#DEFINE [Greeting] HELLO [Lamp]\n" + packed + "\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(3, {"    2 nouns", "    1 macro"}), "26 labels converted\n"),
       .written = {{"GAME.DAT", kNounsDat + packedOut + "\n"}}},
      {.name = "CaseFoldingFindsLabel",
       .files = {{"GAME.QND", kNouns + "GET [lamp] [BOX]\n"}},
       .args = {"GAME"},
       .out = Console("", kNounsDefined, "4 labels converted\n"),
       .written = {{"GAME.DAT", kNounsDat + "GET 200 201\n"}}},
      {.name = "CaseSensitiveLeavesOtherCase",
       .files = {{"GAME.QND", kNouns + "GET [lamp] [Box]\n"}},
       .args = {"GAME", "+C"},
       .out =
           Console("", kNounsDefined,
                   Diag("Error", 5, "(Label not defined)", "[lamp] [Box]") +
                       "3 labels converted\n1 label not converted\n" + Report({"NOUN     [Lamp]"})),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + "GET [lamp] 201\n"}}},
      {.name = "NullLabelStaysAndSearchGoesOn",
       .files = {{"GAME.QND", kNouns + "GET [Lamp] [] [Box]\n"}},
       .args = {"GAME"},
       .out = Console("", kNounsDefined,
                      Diag("Error", 5, "(Null label)", "GET 200 [] [Box]") +
                          "4 labels converted\n1 label not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + "GET 200 [] 201\n"}}},
      {.name = "StrayDelimiters",
       // A closing delimiter before any opening one is text; "[[Box]" is the
       // one reference "[Box".
       .files = {{"GAME.QND", kNouns + "GET ] [Lamp] ]\nGET [[Box] now\n"}},
       .args = {"GAME"},
       .out =
           Console("", kNounsDefined,
                   Diag("Error", 6, "(Label not defined)", "[[Box] now") +
                       "3 labels converted\n1 label not converted\n" + Report({"NOUN     [Box]"})),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + "GET ] 200 ]\nGET [[Box] now\n"}}},
      {.name = "NoClosingDelimiterKeepsEarlierReplacement",
       .files = {{"GAME.QND", kNouns + "SAY [Lamp] and [Box\n"}},
       .args = {"GAME"},
       .out =
           Console("", kNounsDefined,
                   Diag("Error", 5, "(No closing delim)", "[Box") +
                       "3 labels converted\n1 label not converted\n" + Report({"NOUN     [Box]"})),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + "SAY 200 and [Box\n"}}},
      {.name = "MacroTextIsSearchedAgain",
       .files = {{"GAME.QND", kNouns + "#DEFINE [Greeting] HELLO [Lamp]\n[Greeting], [Box]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(3, {"    2 nouns", "    1 macro"}), "5 labels converted\n"),
       .written = {{"GAME.DAT", kNounsDat + "HELLO 200, 201\n"}}},
      {.name = "StaticMacrosPutTextInAsItIs",
       // The label that only the macro text names is then unreferenced.
       .files = {{"GAME.QND", kNouns + "#DEFINE [Greeting] HELLO [Lamp]\n[Greeting], [Box]\n"}},
       .args = {"GAME", "/S"},
       .out = Console("", Defined(3, {"    2 nouns", "    1 macro"}),
                      "4 labels converted\n" + Report({"NOUN     [Lamp]"})),
       .written = {{"GAME.DAT", kNounsDat + "HELLO [Lamp], 201\n"}}},
      {.name = "SelfReferencingMacroStopsAt31",
       .files = {{"GAME.QND", "#DEFINE [Me] a[Me]\nX [Me]\n"}},
       .args = {"GAME"},
       .out = Console(
           "", Defined(1, {"    1 macro"}),
           Diag("Error", 2, "(Macro recursion)", Cut("X " + std::string(31, 'a') + "[Me]")) +
               "30 labels converted\n1 label not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", "X " + std::string(31, 'a') + "[Me]\n"}}},
      {.name = "ThirtyTwoReferencesOnOneLine",
       // 30 counted, the 31st put in but not counted (yet a use of Box), the
       // 32nd left.
       .files = {{"GAME.QND", kNouns + Repeat("[Lamp]", 30, " ") + " [Box] [Lamp]\n"}},
       .args = {"GAME"},
       .out = Console(
           "", kNounsDefined,
           Diag("Error", 5, "(Macro recursion)", Cut(Repeat("200", 30, " ") + " 201 [Lamp]")) +
               "32 labels converted\n1 label not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + Repeat("200", 30, " ") + " 201 [Lamp]\n"}}},
      {.name = "FailedReferencesDoNotCountTowardsCap",
       .files = {{"GAME.QND", kNouns + "[] [Nope] " + Repeat("[Lamp]", 30, " ") + "\n"}},
       .args = {"GAME"},
       .out = Console(
           "", kNounsDefined,
           Diag("Error", 5, "(Null label)", Cut("[] [Nope] " + Repeat("[Lamp]", 30, " "))) +
               Diag("Error", 5, "(Label not defined)", Cut("[Nope] " + Repeat("[Lamp]", 30, " "))) +
               "32 labels converted\n2 labels not converted\n" + Report({"NOUN     [Box]"})),
       .status = 2,
       .written = {{"GAME.DAT", kNounsDat + "[] [Nope] " + Repeat("200", 30, " ") + "\n"}}},
      {.name = "ExpansionTo1022Accepted",
       // Counted from the start of the line (leading blanks too), tail included.
       .files = {{"GAME.QND", "#DEFINE [M] " + macro500 + "\n" + blanks10 + std::string(500, 'x') +
                                  "[M]" + std::string(12, 'z') + "\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 macro"}), "1 label converted\n"),
       .written = {{"GAME.DAT",
                    blanks10 + std::string(500, 'x') + macro500 + std::string(12, 'z') + "\n"}}},
      {.name = "ExpansionTo1023EndsRun",
       // No summary and no report follow, and no output is published.
       .files = {{"GAME.QND", "first line\n#DEFINE [M] " + macro500 + "\n" + blanks10 +
                                  std::string(500, 'x') + "[M]" + std::string(13, 'z') + "\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 macro"}),
                      Diag("Fatal", 3, "(Expansion too long)", Cut(std::string(500, 'x')))),
       .status = 11},
      {.name = "OneCharacterDelimitersFromOptionsDirective",
       .files = {{"GAME.QND", "#OPTIONS /L|\nNOUN |Lamp|\nEND_NOUN\nGET |Lamp| NOW\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 noun"}), "2 labels converted\n"),
       .written = {{"GAME.DAT", "NOUN 200\nEND_NOUN\n\nGET 200 NOW\n"}}},
      {.name = "CaseFoldingOnlyForAToZ",
       .files = {{"GAME.QND", "NOUN [Caf\xe9]\nEND_NOUN\nGET [caf\xe9] [CAF\xc9]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 noun"}),
                      Diag("Error", 3, "(Label not defined)", "[CAF\xc9]") +
                          "2 labels converted\n1 label not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", "NOUN 200\nEND_NOUN\n\nGET 200 [CAF\xc9]\n"}}},
      {.name = "MoreThan32767Replacements",
       // Counts go past the 16-bit range without turning negative, so the
       // label is not reported as unreferenced either.
       .files = {{"GAME.QND",
                  "ROOM [R]\nEND_ROOM\n" + Repeat(Repeat("[R]", 30, " ") + "\n", 1100)}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 room"}), "33001 labels converted\n"),
       .written = {{"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\n" + Repeat(Repeat("2", 30, " ") + "\n", 1100)}}},
      {.name = "SmallVersionNumbers",
       .files = {{"GAME.QND",
                  "ROOM [Hall]\nEND_ROOM\nNOUN [Lamp]\nEND_NOUN\nCREATURE [Troll]\n"
                  "END_CREATURE\nGET [Lamp] IN [Hall] FROM [Troll]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(3, {"    1 room", "    1 noun", "    1 creature"}),
                      "6 labels converted\n"),
       .written = {{"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\nNOUN 200\nEND_NOUN\n\nCREATURE 300\nEND_CREATURE\n\n"
                    "GET 200 IN 2 FROM 300\n"}}},
      {.name = "BigVersionNumbers",
       .files = {{"GAME.QND",
                  "ROOM [Hall]\nEND_ROOM\nNOUN [Lamp]\nEND_NOUN\nCREATURE [Troll]\n"
                  "END_CREATURE\nGET [Lamp] IN [Hall] FROM [Troll]\n"}},
       .args = {"GAME", "+B"},
       .out = Console("", Defined(3, {"    1 room", "    1 noun", "    1 creature"}),
                      "6 labels converted\n"),
       .written = {{"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\nNOUN 300\nEND_NOUN\n\nCREATURE 500\nEND_CREATURE\n\n"
                    "GET 300 IN 2 FROM 500\n"}}},
  };
}

// Empty on purpose: GoogleTest ties TEST_P and INSTANTIATE_TEST_SUITE_P together by the class
// name, and each group of rows needs its own class so that it can be filtered and named
// separately.
class OutputSubstitution : public ::testing::TestWithParam<Row> {};
// The body runs once for each row, as a test of its own, so a failing row does not keep the
// following ones from running.
TEST_P(OutputSubstitution, Run) {
  CheckRow(GetParam());
}
// The names come out as Output/OutputSubstitution.Run/CaseFoldingFindsLabel, which is the form a
// filter has to match. ValuesIn keeps a copy of the vector, so the temporary returned by the
// function need not outlive the call.
INSTANTIATE_TEST_SUITE_P(Output, OutputSubstitution, ::testing::ValuesIn(SubstitutionRows()),
                         RowName);

// ---- Output pass -------------------------------------------------------------------

std::vector<Row> PassRows() {
  // Source and expected GAME.MSG text for the row InformCountsMessagesLeft, built side by side
  // because ten messages written out would bury the point of the row.
  std::string messages;
  std::string messagesMsg;
  // Counts from 1 because labelled messages are numbered upwards from 1 in order of declaration.
  // Label M7 therefore gets number 7, and one counter serves for label, number and text.
  for (int i = 1; i <= 10; ++i) {
    messages +=
        "MESSAGE [M" + std::to_string(i) + "]\nText " + std::to_string(i) + ".\nEND_MESSAGE\n";
    // Differs from the source in two ways: the label has become its number, and an empty line
    // follows END_MESSAGE.
    messagesMsg +=
        "MESSAGE " + std::to_string(i) + "\nText " + std::to_string(i) + ".\nEND_MESSAGE\n\n";
  }
  // GAME.DAT is expected after each completed writing run, even with nothing in it, while the
  // other four files appear only when a line was routed to them. With /I the row with ten messages
  // expects 250 - 10 = 240 left after scanning and 237 after three short-cut messages; its 20
  // conversions are ten headers and ten references. Errors of the scanning pass can enter the
  // count at the end too: the label redefined there gives "1 label not converted", whereas the
  // missing #OPTIONS text only sets status 2.
  return {
      {.name = "CommandSection",
       .files = {{"GAME.QND", "NOUN [Lamp]\nEND_NOUN\nCOMMAND GET [Lamp]\n  DROP\nEND_COMMAND\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 noun"}), "2 labels converted\n"),
       .written = {{"GAME.DAT", "NOUN 200\nEND_NOUN\n\n"},
                   {"GAME.CMD", "COMMAND GET 200\n  DROP\nEND_COMMAND\n\n"}}},
      {.name = "TitleAndInstructionsWithoutFrames",
       .files = {{"GAME.QND",
                  "TITLE\nThe Cave\n\n  of [Lamp]s\nEND_TITLE\nINSTRUCTIONS\nType HELP.\n"
                  "END_INSTRUCTIONS\nNOUN [Lamp]\nEND_NOUN\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 noun"}), "2 labels converted\n"),
       .written = {{"GAME.DAT", "NOUN 200\nEND_NOUN\n\n"},
                   {"GAME.TTL", "The Cave\n\n  of 200s\n"},
                   {"GAME.INS", "Type HELP.\n"}}},
      {.name = "DeclarationLinesNeverWritten",
       // Not at the top, not inside a section, not inside a block; their
       // references still count.
       .files = {{"GAME.QND",
                  "FLAG [Lit] [Open]\nCOUNTER [Moves]\nVARIABLE [Score]\nROOM [Hall]\n"
                  "  flag [Lit] here\n  Counter [Moves]\nEND_ROOM\nROOM_DESCR [Hall]\n"
                  "  FLAG [Open]\n  VARIABLE [Score]\n  It is dark.\nEND_ROOM_DESCR\n"}},
       .args = {"GAME"},
       .out =
           Console("", Defined(5, {"    1 room", "    2 flags", "    1 counter", "    1 variable"}),
                   "10 labels converted\n"),
       .written = {{"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\nROOM_DESCR 2\n  It is dark.\nEND_ROOM_DESCR\n\n"}}},
      {.name = "MessageSectionBlockAndEmptyLines",
       // Empty lines go out only inside a section or block; blanks are not empty.
       .files = {{"GAME.QND",
                  "MESSAGE [Hello]\nHello, [Hall].\n\nBye.\nEND_MESSAGE\n\nROOM [Hall]\n"
                  "END_ROOM\n\n   \nROOM_DESCR [Hall]\nA hall.\n\nEND_ROOM_DESCR\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(2, {"    1 room", "    1 message"}),
                      "4 labels converted\n" + Report({"MESSAGE  [Hello]"})),
       .written = {{"GAME.MSG", "MESSAGE 1\nHello, 2.\n\nBye.\nEND_MESSAGE\n\n"},
                   {"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\n   \nROOM_DESCR 2\nA hall.\n\nEND_ROOM_DESCR\n\n"}}},
      {.name = "HeaderInsideBlockIsText",
       .files = {{"GAME.QND",
                  "ROOM [Hall]\nEND_ROOM\nROOM_DESCR [Hall]\nCOMMAND LOOK\nTITLE\n"
                  "END_ROOM_DESCR [Hall]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 room"}), "3 labels converted\n"),
       .written =
           {{"GAME.DAT",
             "ROOM 2\nEND_ROOM\n\nROOM_DESCR 2\nCOMMAND LOOK\nTITLE\nEND_ROOM_DESCR 2\n\n"}}},
      {.name = "KeywordsArePrefixesInAnyCase",
       // TITLES and VERBS open, COMMAND without its blank does not.
       .files = {{"GAME.QND",
                  "COMMAND\nTITLES\nx\nEND_TITLES\nVERBS\ny\nEND_VERBS\n  command look\n  z\n"
                  "  end_command\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}), ""),
       .written = {{"GAME.DAT", "COMMAND\nVERBS\ny\nEND_VERBS\n\n"},
                   {"GAME.TTL", "x\n"},
                   {"GAME.CMD", "  command look\n  z\n  end_command\n\n"}}},
      {.name = "KeywordsCaseSensitive",
       .files = {{"GAME.QND",
                  "COMMAND\nTITLES\nx\nEND_TITLES\nVERBS\ny\nEND_VERBS\n  command look\n  z\n"
                  "  end_command\n"}},
       .args = {"GAME", "+C"},
       .out = Console("", Defined(0, {}), ""),
       .written = {{"GAME.DAT",
                    "COMMAND\nVERBS\ny\nEND_VERBS\n\n  command look\n  z\n  end_command\n"},
                   {"GAME.TTL", "x\n"}}},
      {.name = "KeywordsSeenAfterSubstitution",
       // A macro may make a line a header, a FLAG line or a short-cut message.
       .files = {{"GAME.QND",
                  "#DEFINE [Cmd] COMMAND\n[Cmd] LOOK\nbody\nEND_COMMAND\n#DEFINE [Fl] FLAG\n"
                  "[Fl] hidden\n#DEFINE [Say] PrintMessage \"Hi\"\n[Say]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(3, {"    3 macros"}),
                      "3 labels converted\n1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "PrintMessage 250\n"},
                   {"GAME.CMD", "COMMAND LOOK\nbody\nEND_COMMAND\n\n"},
                   {"GAME.MSG", "MESSAGE 250\nHi\nEND_MESSAGE\n\n"}}},
      {.name = "OutputBesideSourceInItsFolder",
       .files = {{"SUB/GAME.QND", "ROOM [Cellar]\nEND_ROOM\nGO [Cellar]\n"}},
       .args = {"SUB\\GAME"},
       .out = Console("", Defined(1, {"    1 room"}), "2 labels converted\n"),
       .written = {{"SUB/GAME.DAT", "ROOM 2\nEND_ROOM\n\nGO 2\n"}}},
      {.name = "UncountedErrorStillGivesStatus2",
       .files = {{"GAME.QND", "#OPTIONS\n#END_OPTIONS\nROOM [A]\nEND_ROOM\nGO [A]\n"}},
       .args = {"GAME"},
       .out = Console(Diag("Error", 2, "(No #OPTIONS text)", "#END_OPTIONS"),
                      Defined(1, {"    1 room"}), "2 labels converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\nGO 2\n"}}},
      {.name = "DiagnosticsOfBothPassesCounted",
       .files = {{"GAME.QND", "#DEFINE [Open x\nafter\n"}},
       .args = {"GAME"},
       .out = Console(
           Diag("Error", 1, "(No closing delim)", "#DEFINE [Open x"), Defined(0, {}),
           Diag("Error", 1, "(No closing delim)", "#DEFINE [Open x") + "2 labels not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", "after\n"}}},
      {.name = "NullLabelOnDeclarationReportedWhenWriting",
       .files = {{"GAME.QND", "ROOM []\nEND_ROOM\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}),
                      Diag("Error", 1, "(Null label)", "ROOM []") + "1 label not converted\n"),
       .status = 2,
       .written = {{"GAME.DAT", "ROOM []\nEND_ROOM\n\n"}}},
      {.name = "SourceEndsInsideSection",
       .files = {{"GAME.QND", "COMMAND X\nbody\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}), ""),
       .written = {{"GAME.DAT", ""}, {"GAME.CMD", "COMMAND X\nbody\n"}}},
      {.name = "OnlyDirectivesGiveEmptyDatAndErrorStatus",
       .files = {{"GAME.QND",
                  "#COMMENT nothing here\n#DEFINE [Hello] x\n#DEFINE [Hello] y\n#OPTIONS +W\n"}},
       .args = {"GAME"},
       .out = Console(Diag("Error", 3, "(Label redefined)", "#DEFINE [Hello] y"),
                      Defined(1, {"    1 macro"}),
                      "1 label not converted\n" + Report({"#DEFINE  [Hello]"})),
       .status = 2,
       .written = {{"GAME.DAT", ""}}},
      {.name = "InformCountsMessagesLeft",
       .files = {{"GAME.QND", messages +
                                  "COMMAND LOOK\n  IF [M1] [M2] [M3] [M4] [M5] [M6] [M7] [M8] "
                                  "[M9] [M10]\nPrintMessage \"Dark.\"\nPrintMessage \"Cold.\"\n"
                                  "PrintMessage \"Damp.\"\nEND_COMMAND\n"}},
       .args = {"GAME", "/I"},
       .out = Console("", Defined(10, {"   10 messages  (240 left)"}),
                      "20 labels converted\n"
                      "3 short-cut messages converted (237 messages left)\n"),
       .written = {{"GAME.DAT", ""},
                   {"GAME.MSG", messagesMsg +
                                    "MESSAGE 250\nDark.\nEND_MESSAGE\n\nMESSAGE 249\nCold.\n"
                                    "END_MESSAGE\n\nMESSAGE 248\nDamp.\nEND_MESSAGE\n\n"},
                   {"GAME.CMD",
                    "COMMAND LOOK\n  IF 1 2 3 4 5 6 7 8 9 10\nPrintMessage 250\nPrintMessage 249\n"
                    "PrintMessage 248\nEND_COMMAND\n\n"}}},
      {.name = "OneLabelConvertedAndOneNot",
       // An Error diagnostic gives status 2, and the files are written all the same.
       .files = {{"GAME.QND", "ROOM [Cellar]\nEND_ROOM\nGET [Nothing]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 room"}),
                      Diag("Error", 3, "(Label not defined)", "[Nothing]") +
                          "1 label converted\n1 label not converted\n" +
                          Report({"ROOM     [Cellar]"})),
       .status = 2,
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\nGET [Nothing]\n"}}},
  };
}

// A separate class from OutputSubstitution although both take a Row: with a shared class, each
// instantiation would belong to the same suite, and the second use of the prefix Output would
// clash.
class OutputPass : public ::testing::TestWithParam<Row> {};
// Routing errors show up here as differences in the file map: a line sent to the wrong file makes
// two files differ, or leaves one file too many.
TEST_P(OutputPass, Run) {
  CheckRow(GetParam());
}
// The rows are built when GoogleTest registers the tests, not when each one runs, so PassRows()
// must not depend on anything a test does.
INSTANTIATE_TEST_SUITE_P(Output, OutputPass, ::testing::ValuesIn(PassRows()), RowName);

// ---- Labels as comments (Document) --------------------------------------------------

std::vector<Row> DocumentRows() {
  // With its brackets and the blank before it, this label takes 303 characters in a comment. The
  // line expands to six pieces: 6 + 303 + 303 + 6 + 303 = 921 still fits, and the last 303 would
  // make 1224, beyond 1023, so that piece alone is dropped. Its reference is replaced and counted
  // all the same.
  const std::string longLabel(300, 'L');
  // A comment repeats the references as the source spelled them, so "[lamp]" stays in lower case
  // and "<Lamp>" keeps its own delimiters. A macro adds its own name and then the labels its text
  // names. In a command, room or noun section the comment of an END_ line stands where the empty
  // line would be: "END_ROOM 2", then " [Cellar]". A reference in a TITLE header counts as
  // converted though the header is not written, and its label does not turn up in the comment of
  // the first title line.
  return {
      {.name = "EveryLineOfRoomNounCreatureCommand",
       // Also out of block; the names as written, in the delimiters in force;
       // an END_ line with a label puts its comment on a line of its own.
       .files = {{"GAME.QND",
                  "ROOM [Cellar]\n  EXIT UP [Hall]\nEND_ROOM\nROOM [Hall]\nEND_ROOM [Cellar]\n" +
                      kNouns +
                      "CREATURE [Troll]\n  WITH [lamp]\nEND_CREATURE\nCOMMAND GET [lamp]\n"
                      "  DROP [Box]\nEND_COMMAND [Lamp]\nGET [lamp] [Box]\n#OPTIONS /L<>\n"
                      "GET <Lamp>\n"}},
       .args = {"GAME", "+D"},
       .out = Console("", Defined(5, {"    2 rooms", "    2 nouns", "    1 creature"}),
                      "14 labels converted\n" + Report({"CREATURE [Troll]"})),
       .written = {{"GAME.DAT",
                    "ROOM 2 [Cellar]\n  EXIT UP 3 [Hall]\nEND_ROOM\n\nROOM 3 [Hall]\n"
                    "END_ROOM 2\n [Cellar]\nNOUN 200 [Lamp]\nEND_NOUN\n\nNOUN 201 [Box]\n"
                    "END_NOUN\n\nCREATURE 300 [Troll]\n  WITH 200 [lamp]\nEND_CREATURE\n\n"
                    "GET 200 201 [lamp] [Box]\nGET 200 <Lamp>\n"},
                   {"GAME.CMD",
                    "COMMAND GET 200 [lamp]\n  DROP 201 [Box]\nEND_COMMAND 200\n [Lamp]\n"}}},
      {.name = "TextSectionsAndBlocksKeepOneComment",
       // MESSAGE and block keywords: the header only; TITLE and INSTRUCTIONS:
       // the first line written, whether or not it has labels.
       .files = {{"GAME.QND",
                  "ROOM [Hall]\nEND_ROOM\nMESSAGE [Hello]\nHello in [Hall].\nEND_MESSAGE [Hall]\n"
                  "ROOM_DESCR [Hall]\nA [Hall]\nEND_ROOM_DESCR\nTITLE [Hall]\nplain\nwith [Hall]\n"
                  "END_TITLE\nINSTRUCTIONS\nfirst [Hall]\nsecond [Hall]\nEND_INSTRUCTIONS\n"}},
       .args = {"GAME", "+D"},
       .out = Console("", Defined(2, {"    1 room", "    1 message"}),
                      "10 labels converted\n" + Report({"MESSAGE  [Hello]"})),
       .written = {{"GAME.DAT",
                    "ROOM 2 [Hall]\nEND_ROOM\n\nROOM_DESCR 2 [Hall]\nA 2\nEND_ROOM_DESCR\n\n"},
                   {"GAME.MSG", "MESSAGE 1 [Hello]\nHello in 2.\nEND_MESSAGE 2\n\n"},
                   {"GAME.TTL", "plain\nwith 2\n"},
                   {"GAME.INS", "first 2 [Hall]\nsecond 2\n"}}},
      {.name = "DocumentSwitchedOnInsideMessage",
       // The header went out while Document was off, so the first line
       // written with it on still keeps its comment.
       .files = {{"GAME.QND", "MESSAGE [A]\n#OPTIONS +D\nfirst [A]\nsecond [A]\nEND_MESSAGE\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 message"}), "3 labels converted\n"),
       .written = {{"GAME.DAT", ""},
                   {"GAME.MSG", "MESSAGE 1\nfirst 1 [A]\nsecond 1\nEND_MESSAGE\n\n"}}},
      {.name = "FailedReferencesLeaveNoComment",
       .files = {{"GAME.QND", kNouns + "GET [Nope] [] [Lamp]\n"}},
       .args = {"GAME", "+D"},
       .out =
           Console("", kNounsDefined,
                   Diag("Error", 5, "(Label not defined)", "[Nope] [] [Lamp]") +
                       Diag("Error", 5, "(Null label)", "GET [Nope] [] [Lamp]") +
                       "3 labels converted\n2 labels not converted\n" + Report({"NOUN     [Box]"})),
       .status = 2,
       .written = {{"GAME.DAT",
                    "NOUN 200 [Lamp]\nEND_NOUN\n\nNOUN 201 [Box]\nEND_NOUN\n\n"
                    "GET [Nope] [] 200 [Lamp]\n"}}},
      {.name = "CommentPieceThatDoesNotFitIsLeftOut",
       // Six pieces from nested macros: the last long one would take the
       // comment past 1023 characters.
       .files = {{"GAME.QND", "ROOM [" + longLabel + "]\nEND_ROOM\n#DEFINE [Two] [" + longLabel +
                                  "] [" + longLabel + "]\n[Two] [Two]\n"}},
       .args = {"GAME", "+D"},
       .out = Console("", Defined(2, {"    1 room", "    1 macro"}), "7 labels converted\n"),
       .written = {{"GAME.DAT", "ROOM 2 [" + longLabel + "]\nEND_ROOM\n\n2 2 2 2 [Two] [" +
                                    longLabel + "] [" + longLabel + "] [Two] [" + longLabel +
                                    "]\n"}}},
  };
}

// Groups the rows about comments; most of them switch these on with +D, one with an #OPTIONS line
// in the middle of a message.
class OutputDocument : public ::testing::TestWithParam<Row> {};
// The console text matters here as well: the comments must not change how many labels are counted
// as converted.
TEST_P(OutputDocument, Run) {
  CheckRow(GetParam());
}
// DocumentRows() can share the instantiation prefix with the other groups because the suite name
// differs.
INSTANTIATE_TEST_SUITE_P(Output, OutputDocument, ::testing::ValuesIn(DocumentRows()), RowName);

// ---- Short-cut messages ---------------------------------------------------------------

std::string Message(int number, const std::string& text) {
  // One record of GAME.MSG as a short-cut message leaves it. The text comes without its last line
  // break, and a block of several lines has its inner breaks in the string. An empty text still
  // takes a line: Message(247, "") is the header, an empty line and END_MESSAGE.
  return "MESSAGE " + std::to_string(number) + "\n" + text + "\nEND_MESSAGE\n\n";
}

// `count` labelled messages M1..Mn, and two short-cut messages behind them.
// The run stops at the first that finds no number left; it publishes nothing.
Row TooManyMessagesRow(int count) {
  // Labels and short-cut messages draw on the same 250 numbers from opposite ends: labels count up
  // from 1, short-cut messages down from 250. The run must stop where the two would meet.
  std::string source;
  // Two lines for each label, which is what the line number of the diagnostic is worked out from
  // below.
  for (int i = 1; i <= count; ++i) source += "MESSAGE [M" + std::to_string(i) + "]\nEND_MESSAGE\n";
  // Different texts, so that the diagnostic shows which of the two found no number left.
  source += "PrintMessage |a|\nPrintMessage |b|\n";
  // With 249 labels only number 250 is free and the first short-cut message takes it; with 250
  // labels not even that one is. The row holds for these two counts only, as at 248 both messages
  // would get a number and the run would not stop.
  const bool firstFits = count < 250;
  const int failing = 2 * count + (firstFits ? 2 : 1);
  // The count in the name keeps the two rows apart. The two blanks before the count of messages
  // align it in five columns only because it has three digits. `written` stays empty, so not even
  // the labelled messages may reach the directory.
  return {.name = "TooManyMessagesWith" + std::to_string(count) + "Labels",
          .files = {{"GAME.QND", source}},
          .args = {"GAME", "/M|"},
          .out = Console("", Defined(count, {"  " + std::to_string(count) + " messages"}),
                         Diag("Fatal", failing, "(Too many MESSAGEs)",
                              firstFits ? "PrintMessage |b|" : "PrintMessage |a|")),
          .status = 15};
}

// Covers the two forms of a short-cut message. The inline form has its text between message
// delimiters on the same line; the block form is the bare keyword, with the text on the lines up
// to END_PRINT or the end of the input. In both, the text goes to GAME.MSG and the line keeps a
// number in its place.
std::vector<Row> ShortCutRows() {
  // The closing delimiter is the last one on the line, so "|a|b|" yields "a|b", and what follows
  // it is dropped: "|Hi| now" leaves only the number. The search covers the whole line, keyword
  // included. With M as the delimiter, "PrintMessage xMy" splits into "Print", "essage x" and a
  // lost "y", which gives "Print250". The block form appends a blank and the number: 12 letters,
  // 1007 blanks and " 250" make 1023 characters, still accepted here, although label expansion
  // already stops at 1023.
  return {
      {.name = "InlineFormsCountDownFrom250",
       .files = {{"GAME.QND",
                  "PrintMessage |Hello there|\nPrintMessage |a|b|\n  PrintMessage |Hi| now\n"
                  "PrintMessage ||\nPrintMessage |Hello\n"}},
       .args = {"GAME", "/M|"},
       .out = Console("", Defined(0, {}),
                      Diag("Warning", 5, "(No closing m-delim)", "PrintMessage |Hello") +
                          "5 short-cut messages converted\n"),
       .written = {{"GAME.DAT",
                    "PrintMessage 250\nPrintMessage 249\n  PrintMessage 248\nPrintMessage 247\n"
                    "PrintMessage 246\n"},
                   {"GAME.MSG", Message(250, "Hello there") + Message(249, "a|b") +
                                    Message(248, "Hi") + Message(247, "") +
                                    Message(246, "Hello")}}},
      {.name = "NoClosingMessageDelimiterSilentWithoutWarnings",
       .files = {{"GAME.QND", "PrintMessage \"Hello\n"}},
       .args = {"GAME", "-W"},
       .out = Console("", Defined(0, {}), "1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "PrintMessage 250\n"}, {"GAME.MSG", Message(250, "Hello")}}},
      {.name = "BigVersionCountsDownFrom500",
       .files = {{"GAME.QND", "PrintMessage \"One\"\nPrintMessage \"Two\"\n"}},
       .args = {"GAME", "+B", "/I"},
       .out = Console("", Defined(0, {}), "2 short-cut messages converted (498 messages left)\n"),
       .written = {{"GAME.DAT", "PrintMessage 500\nPrintMessage 499\n"},
                   {"GAME.MSG", Message(500, "One") + Message(499, "Two")}}},
      TooManyMessagesRow(249),
      TooManyMessagesRow(250),
      {.name = "KeywordInAnyCaseEvenCaseSensitive",
       // The END_ of a block is still compared by case.
       .files = {{"GAME.QND",
                  "printmessage |x|\nPRINTMESSAGE |y|\nPrintMessage\nend_print\nEND_PRINT\n"}},
       .args = {"GAME", "/M|", "+C"},
       .out = Console("", Defined(0, {}), "3 short-cut messages converted\n"),
       .written = {{"GAME.DAT", "printmessage 250\nPRINTMESSAGE 249\nPrintMessage 248\n"},
                   {"GAME.MSG",
                    Message(250, "x") + Message(249, "y") + Message(248, "end_print")}}},
      {.name = "DistinctMessageDelimiters",
       // A closing delimiter before the opening one is part of the line.
       .files = {{"GAME.QND", "PrintMessage <a>b>\nPrintMessage >no<yes> tail\n"}},
       .args = {"GAME", "/M<>"},
       .out = Console("", Defined(0, {}), "2 short-cut messages converted\n"),
       .written = {{"GAME.DAT", "PrintMessage 250\nPrintMessage >no249\n"},
                   {"GAME.MSG", Message(250, "a>b") + Message(249, "yes")}}},
      {.name = "OrdinaryPrintMessageLines",
       // A tab, or anything but blanks, after the keyword with no delimiter.
       .files = {{"GAME.QND", "PrintMessage\tx\nPrintMessage\t\nPrintMessage 5\nPrintMessages\n"}},
       .args = {"GAME", "/M|"},
       .out = Console("", Defined(0, {}), ""),
       .written = {{"GAME.DAT",
                    "PrintMessage\tx\nPrintMessage\t\nPrintMessage 5\nPrintMessages\n"}}},
      {.name = "BlockFormEndsAtEndPrint",
       // Leading blanks and empty lines kept; a directive is carried out;
       // header and FLAG look-alikes are text; END_PRINT goes nowhere and
       // does not close the command.
       .files = {{"GAME.QND",
                  "NOUN [Lamp]\nEND_NOUN\nCOMMAND LOOK\n  PrintMessage\n  The [Lamp] glows.\n"
                  "    Indented.\n\n#COMMENT not part of the text\nFLAG text\nROOM text\n"
                  "END_PRINT\n  DONE\nEND_COMMAND\n"}},
       .args = {"GAME", "/M|"},
       .out = Console("", Defined(1, {"    1 noun"}),
                      "2 labels converted\n1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "NOUN 200\nEND_NOUN\n\n"},
                   {"GAME.CMD", "COMMAND LOOK\n  PrintMessage 250\n  DONE\nEND_COMMAND\n\n"},
                   {"GAME.MSG",
                    Message(250, "  The 200 glows.\n    Indented.\n\nFLAG text\nROOM text")}}},
      {.name = "BlockFormClosedAtEndOfInput",
       // Blanks behind the keyword still make the block form; the number goes
       // behind them.
       .files = {{"GAME.QND", "PrintMessage  \nlast line\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}), "1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "PrintMessage   250\n"}, {"GAME.MSG", Message(250, "last line")}}},
      {.name = "BlockFormNumberFillsLineTo1023",
       .files = {{"GAME.QND", "PrintMessage" + std::string(1007, ' ') + "\ntext\nEND_PRINT\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}), "1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "PrintMessage" + std::string(1007, ' ') + " 250\n"},
                   {"GAME.MSG", Message(250, "text")}}},
      {.name = "DocumentCommentCoversWholeBlock",
       .files = {{"GAME.QND", kNouns + "PrintMessage |Take the [Lamp].|\nPrintMessage\nThe [lamp]\n"
                                       "and the [Box].\nEND_PRINT\n"}},
       .args = {"GAME", "/M|", "+D"},
       .out = Console("", kNounsDefined, "5 labels converted\n2 short-cut messages converted\n"),
       .written = {{"GAME.DAT",
                    "NOUN 200 [Lamp]\nEND_NOUN\n\nNOUN 201 [Box]\nEND_NOUN\n\n"
                    "PrintMessage 250 [Lamp]\nPrintMessage 249 [lamp] [Box]\n"},
                   {"GAME.MSG",
                    Message(250, "Take the 200.") + Message(249, "The 200\nand the 201.")}}},
      {.name = "MessagesInSourceOrder",
       .files = {{"GAME.QND",
                  "PrintMessage |Short|\nMESSAGE [First]\nOne\nEND_MESSAGE\n#INCLUDE more\n"
                  "MESSAGE [Second]\nTwo [First] [Second]\nEND_MESSAGE\n"},
                 {"MORE.QND", "PrintMessage |Included|\n"}},
       .args = {"GAME", "/M|"},
       .out = Console("", Defined(2, {"    2 messages"}),
                      "4 labels converted\n2 short-cut messages converted\n"),
       .written = {{"GAME.DAT", "PrintMessage 250\nPrintMessage 249\n"},
                   {"GAME.MSG", Message(250, "Short") + Message(1, "One") +
                                    Message(249, "Included") + Message(2, "Two 1 2")}}},
      {.name = "DelimiterFoundInsideKeyword",
       .files = {{"GAME.QND", "PrintMessage xMy\n"}},
       .args = {"GAME", "/M", "M"},
       .out = Console("", Defined(0, {}), "1 short-cut message converted\n"),
       .written = {{"GAME.DAT", "Print250\n"}, {"GAME.MSG", Message(250, "essage x")}}},
  };
}

// These rows check two files against each other: the number left in the line and the number of the
// record in GAME.MSG have to be the same.
class OutputShortCut : public ::testing::TestWithParam<Row> {};
// The two rows from TooManyMessagesRow() run here too, with their fatal stop as the expected
// result.
TEST_P(OutputShortCut, Run) {
  CheckRow(GetParam());
}
// RowName() also serves the generated rows, whose names carry their label count.
INSTANTIATE_TEST_SUITE_P(Output, OutputShortCut, ::testing::ValuesIn(ShortCutRows()), RowName);

// ---- Unreferenced-label report ---------------------------------------------------------

std::vector<Row> ReportRows() {
  // The report is ordered by kind, as the label summary is, and not by place in the source: both
  // rooms come before the creature declared between them. What decides is whether warnings were
  // on, and which delimiters were in force, at the declaration; a later "-W" does not silence
  // [Loud]. References inside #COMMENT lines and in the text of an unused macro are no use of a
  // label. In the first row GO [Used] counts twice, once for the macro and once for the [Hall] it
  // brings in, which makes 7 with the five declarations.
  return {
      {.name = "LayoutInKindOrder",
       .files = {{"GAME.QND",
                  "#DEFINE [Unused] nothing\nVARIABLE [Score]\nROOM [Cellar]\nEND_ROOM\n"
                  "CREATURE [Troll]\nEND_CREATURE\nROOM [Hall]\nEND_ROOM\nQUESTION [Why]\n"
                  "#DEFINE [Used] [Hall]\nGO [Used]\n"}},
       .args = {"GAME"},
       .out = Console("",
                      Defined(7, {"    2 rooms", "    1 creature", "    1 question",
                                  "    1 variable", "    2 macros"}),
                      "7 labels converted\n" +
                          Report({"ROOM     [Cellar]", "CREATURE [Troll]", "QUESTION [Why]",
                                  "VARIABLE [Score]", "#DEFINE  [Unused]"})),
       .written = {{"GAME.DAT",
                    "ROOM 2\nEND_ROOM\n\nCREATURE 300\nEND_CREATURE\n\nROOM 3\nEND_ROOM\n\n"
                    "QUESTION 1\nGO 3\n"}}},
      {.name = "DirectivesAreNoReferences",
       .files = {{"GAME.QND",
                  "ROOM [Cellar]\nEND_ROOM\n#COMMENT see [Cellar]\n#DEFINE [Unused] [Cellar]\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(2, {"    1 room", "    1 macro"}),
                      "1 label converted\n" + Report({"ROOM     [Cellar]", "#DEFINE  [Unused]"})),
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\n"}}},
      {.name = "WarningsAtDeclarationDecide",
       .files = {{"GAME.QND",
                  "#OPTIONS -W\nROOM [Quiet]\nEND_ROOM\n#OPTIONS +W\nROOM [Loud]\nEND_ROOM\n"
                  "#OPTIONS -W\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(2, {"    2 rooms"}),
                      "2 labels converted\n" + Report({"ROOM     [Loud]"})),
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\nROOM 3\nEND_ROOM\n\n"}}},
      {.name = "WarningsOffFromCommandLine",
       .files = {{"GAME.QND", "ROOM [Quiet]\nEND_ROOM\n"}},
       .args = {"GAME", "-W"},
       .out = Console("", Defined(1, {"    1 room"}), "1 label converted\n"),
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\n"}}},
      {.name = "DelimitersOfTheDeclaration",
       .files = {{"GAME.QND",
                  "#OPTIONS /L<>\nROOM <Dark>\nEND_ROOM\n#OPTIONS /L[]\nROOM [Light]\nEND_ROOM\n"}},
       .args = {"GAME"},
       .out = Console("", Defined(2, {"    2 rooms"}),
                      "2 labels converted\n" + Report({"ROOM     <Dark>", "ROOM     [Light]"})),
       .written = {{"GAME.DAT", "ROOM 2\nEND_ROOM\n\nROOM 3\nEND_ROOM\n\n"}}},
  };
}

// The rows here expect status 0, since an unreferenced label is a warning and not an error.
class OutputReport : public ::testing::TestWithParam<Row> {};
// An entry missing from the report, or one too many, shows as a difference in the console text;
// the files only prove that the output itself is unaffected.
TEST_P(OutputReport, Run) {
  CheckRow(GetParam());
}
// Instantiated like the other groups; a new kind of label in the report needs its row in
// ReportRows(), not a new suite.
INSTANTIATE_TEST_SUITE_P(Output, OutputReport, ::testing::ValuesIn(ReportRows()), RowName);

// ---- Test mode and files that cannot be written ---------------------------------------

std::vector<Row> FileRows() {
  // Test mode prints "verified" for "converted" and still returns 2 for an undefined label.
  // /dev/full is a Linux device that accepts being opened and fails on writing with "no space
  // left". The two rows using it expect the last source line and the name of the output file in
  // the diagnostic. The folder in place of GAME.CMD gives a plain message and status 1, and then
  // GAME.DAT must not appear either, although lines for it came first.
  return {
      {.name = "TestModeWritesNothing",
       // An older GAME.DAT stays as it was, a folder named GAME.CMD is no
       // obstacle, and no other file appears.
       .files = {{"GAME.QND",
                  "NOUN [Lamp]\nEND_NOUN\nTITLE\nAbout the [Lamp]\nEND_TITLE\nPrintMessage \"Hi\"\n"
                  "GET [Nope]\nCOMMAND LOOK\nEND_COMMAND\n"},
                 {"GAME.DAT", "old data\r\n"},
                 {"GAME.CMD", Directory()}},
       .args = {"GAME", "+T"},
       .out = Console("", Defined(1, {"    1 noun"}),
                      Diag("Error", 7, "(Label not defined)", "[Nope]") +
                          "2 labels verified\n1 label not verified\n"
                          "1 short-cut message verified\n",
                      true),
       .status = 2},
      {.name = "DatOnFullDisk",
       .files = {{"GAME.QND", "ROOM [Cellar]\nEND_ROOM\nGO [Cellar]\n"},
                 {"GAME.DAT", Symlink("/dev/full")}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 room"}), Diag("Fatal", 3, "(Disk full)", "GAME.DAT")),
       .status = 26},
      {.name = "MsgOnFullDisk",
       .files = {{"GAME.QND", "PrintMessage \"Hi\"\n"}, {"GAME.MSG", Symlink("/dev/full")}},
       .args = {"GAME"},
       .out = Console("", Defined(0, {}), Diag("Fatal", 1, "(Disk full)", "GAME.MSG")),
       .status = 26},
      {.name = "FolderInPlaceOfCmd",
       .files = {{"GAME.QND", "ROOM [Cellar]\nEND_ROOM\nCOMMAND GO [Cellar]\nEND_COMMAND\n"},
                 {"GAME.CMD", Directory()}},
       .args = {"GAME"},
       .out = Console("", Defined(1, {"    1 room"}), "\nCan't open GAME.CMD.\n"),
       .status = 1},
  };
}

// Groups the rows where the state of the directory before the run decides the outcome.
class OutputFiles : public ::testing::TestWithParam<Row> {};
// CheckRow() compares links as well as files, which matters here because two rows put a link in
// the place of an output file.
TEST_P(OutputFiles, Run) {
  CheckRow(GetParam());
}
// The two larger cases below are plain tests instead of rows, because part of their outcome
// depends on buffering and can't be stated as a fixed text.
INSTANTIATE_TEST_SUITE_P(Output, OutputFiles, ::testing::ValuesIn(FileRows()), RowName);

// A full disk noticed in the middle of the pass, when the buffer of GAME.DAT
// is written out: which line is named depends on the buffer size, but the
// run must stop there with DiskFull and never report success.
TEST(OutputFilesLarge, FullDiskNoticedWhileWriting) {
  // Makes about 279,000 characters, so that the output is far larger than an ordinary stream
  // buffer and the failure shows while lines are still being written, not only when the file is
  // closed.
  std::string source;
  // Each line carries its own line number, so the number in the diagnostic can be checked against
  // the text it shows without knowing where the buffer fills up.
  for (int i = 1; i <= 4000; ++i)
    source += "LINE " + std::to_string(i) + std::string(60, '.') + "\n";
  // The diagnostic must name the source line being written, unlike the short DatOnFullDisk row,
  // where it names GAME.DAT.
  Outcome got = RunCase({{{"GAME.QND", source}, {"GAME.DAT", Symlink("/dev/full")}}, {"GAME"}, {}});
  EXPECT_TRUE(ExitedWith(got.status, 26));
  // The part of the console text that does not depend on the buffer: everything up to and
  // including the writing heading.
  const std::string head = Console("", Defined(0, {}), "");
  // An ASSERT, because the substr() further down throws when the output is shorter than `head`.
  // The one in this line cuts a short output to its length, so a difference is reported normally.
  ASSERT_TRUE(SameBytes("stdout head", head, got.out.substr(0, head.size())));
  // One diagnostic line, naming the line written when the failure showed, by
  // its number and its text; nothing follows it.
  int line = 0;
  // Read from the text of the line, while `line` comes from the "@" field; they are kept apart so
  // that they can be compared.
  int named = 0;
  // Takes the character right behind the number, which shows that the number was read to its end.
  char tail = 0;
  // What is left after the heading should be the diagnostic and nothing else.
  const std::string diag = got.out.substr(head.size());
  // All three conversions must succeed, or the values below mean nothing. A blank in a scanf
  // format matches any amount of white space, so this reads the values but does not prove the
  // columns; the comparison with Diag() at the end does that.
  ASSERT_EQ(3,
            std::sscanf(diag.c_str(), "Fatal:   GAME.QND     @%d (Disk full)         : LINE %d%c",
                        &line, &named, &tail))
      << Escape(diag);
  EXPECT_EQ(line, named);
  // The dots follow the number directly, so any other character here means the shown text is not
  // one of the generated lines.
  EXPECT_EQ('.', tail);
  // Rebuilds the diagnostic from the numbers just read and compares it whole. This fixes the
  // spacing and the shortened text, and fails if a summary or a report follows the fatal line.
  EXPECT_EQ(Diag("Fatal", line, "(Disk full)",
                 Cut("LINE " + std::to_string(named) + std::string(60, '.'))),
            diag);
}

// A file-size limit is a full disk too (the signal it raises does not end
// the run), and an output set that could not be written whole is never
// published: the last good run's files stay, and no temporary is left.
TEST(OutputFilesLarge, FileSizeLimitKeepsTheLastGoodRun) {
  // The complete command section gives GAME.CMD new content before the lines that overfill
  // GAME.DAT. The test can then show that a file that was itself complete is held back along with
  // the one that failed.
  std::string source = "COMMAND LOOK\nEND_COMMAND\n";
  // The lines go to GAME.DAT and amount to about 279,000 characters, well beyond the limit of
  // 100'000 set for the run.
  for (int i = 1; i <= 4000; ++i)
    source += "LINE " + std::to_string(i) + std::string(60, '.') + "\n";
  // The old files have contents that the new run could not produce, so a replaced file can't be
  // mistaken for a kept one. Their "\r\n" is written out because these bytes do not pass through
  // Dos().
  const Files files = {
      {"GAME.QND", source}, {"GAME.DAT", "old dat\r\n"}, {"GAME.CMD", "old cmd\r\n"}};
  // The fields are named here because the limit is set while the environment is left at its
  // default.
  Outcome got = RunCase({.files = files, .args = {"GAME"}, .file_size_limit = 100'000});
  // The same status as for /dev/full. A run ended by the signal would not have exited with a
  // status at all and would fail this check.
  EXPECT_TRUE(ExitedWith(got.status, 26));
  // Only the phrase is looked for, as the line at which the limit is noticed depends on the
  // buffering.
  EXPECT_NE(got.out.find("(Disk full)"), std::string::npos) << Escape(got.out);
  // The map is the full list of files expected, so a temporary left behind fails the test just as
  // a changed GAME.DAT or GAME.CMD does.
  EXPECT_TRUE(SameFiles(
      {{"GAME.QND", source}, {"GAME.DAT", "old dat\r\n"}, {"GAME.CMD", "old cmd\r\n"}}, got.files));
}

// The number put behind a block-form PrintMessage line would take it past
// 1023 characters. What reached GAME.MSG before the stop is not fixed.
TEST(OutputShortCutLimit, InlineNumberBeyond1023EndsRun) {
  // The line has 12 + 1009 + 2 = 1023 characters. The number takes the place of the two
  // delimiters, which gives 12 + 1009 + 3 = 1024, one more than allowed.
  const std::string line = "PrintMessage" + std::string(1009, ' ') + "||";
  // The message text between the delimiters is empty, so the length of the line comes from the
  // keyword, the blanks and the number alone.
  Outcome got = RunCase({{{"GAME.QND", line + "\n"}}, {"GAME", "/M|"}, {}});
  // Shares its status with a label expansion that grows too long.
  EXPECT_TRUE(ExitedWith(got.status, 11));
  // The diagnostic shows the line as it was before the number went in, shortened by Cut(). The
  // files are not compared, for the reason given above.
  EXPECT_TRUE(SameBytes(
      "stdout", Console("", Defined(0, {}), Diag("Fatal", 1, "(Expansion too long)", Cut(line))),
      got.out));
}

// The counterpart of the row BlockFormNumberFillsLineTo1023, with one blank more.
TEST(OutputShortCutLimit, BlockFormNumberBeyond1023EndsRun) {
  // 12 + 1008 characters and the " 250" put behind them make 1024; with 1007 blanks the result is
  // 1023 and passes.
  const std::string line = "PrintMessage" + std::string(1008, ' ');
  // The source has text and END_PRINT after the keyword because the number is put in only when the
  // block ends.
  Outcome got = RunCase({{{"GAME.QND", line + "\ntext\nEND_PRINT\n"}}, {"GAME"}, {}});
  // Shows that the length check applies to the block form as it does to the inline form.
  EXPECT_TRUE(ExitedWith(got.status, 11));
  EXPECT_TRUE(SameBytes(
      "stdout", Console("", Defined(0, {}), Diag("Fatal", 3, "(Expansion too long)", Cut(line))),
      got.out));
}

// ---- The example game against its hand-made golden files ---------------------------------

FileMap ReadTree(const std::filesystem::path& root) {
  // Keys are paths relative to `root` and values are the raw bytes, the same form in which the
  // outcome of a run lists its files, so that the two can be compared directly.
  FileMap files;
  // A missing folder gives an empty map instead of an exception from the iterator, and the
  // caller's check for LANTERN.QND then reports the problem with the path.
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    // Folders have no entry of their own; they show only in the paths of the files within them.
    if (!item.is_regular_file()) continue;
    // Binary mode keeps "\r\n" as it is on disk, which the byte comparison relies on.
    std::ifstream in(item.path(), std::ios::binary);
    // The key uses forward slashes on any platform, like "SUB/GAME.QND" in the rows.
    // lexically_relative() works on the text of the path alone, which is enough because each
    // item's path starts with `root`.
    files[item.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The example game is numbered in a copy of examples/; the console text and
// the five output files must equal the golden ones, and the sources stay as
// they were.
struct ExampleRun {
  // Forms the end of the test's name, so the rules for Row::name apply here too.
  std::string name;
  // The first argument names the game, which must stay LANTERN: the test looks for the source and
  // the golden files under that name.
  std::vector<std::string> args;
  // "." stands for the golden folder itself, which holds the set of the plain run; the set with
  // comments is in a subfolder.
  std::string goldenDir;  // below tests/e2e/golden
};

// GoogleTest finds this through the namespace of ExampleRun, so it must stay in the same namespace
// as the struct.
void PrintTo(const ExampleRun& run, std::ostream* os) {
  *os << run.name;
}

// A class of its own is needed because its parameter is an ExampleRun and not a Row.
class OutputExample : public ::testing::TestWithParam<ExampleRun> {};

// Does not use CheckRow(): the expected bytes come from files on disk and must not go through
// Dos() again.
TEST_P(OutputExample, MatchesGolden) {
  const ExampleRun& run = GetParam();
  // EXAMPLES_DIR has to be defined by the build.
  const std::filesystem::path examples = EXAMPLES_DIR;
  // The golden folder is reached from the examples, so the two must keep their places relative to
  // each other in the source tree.
  const std::filesystem::path golden = examples / ".." / "tests" / "e2e" / "golden" / run.goldenDir;
  // Read once and used twice, as input for the run and as part of the expected result. The run
  // gets the bytes from this map, so the examples themselves are not touched.
  const FileMap sources = ReadTree(examples);
  // Stops here when the path is wrong, since the run would otherwise fail with differences that
  // say nothing about the cause.
  ASSERT_EQ(1u, sources.count("LANTERN.QND")) << "example game missing in " << examples;

  // Starts as a copy of all files in the examples, so one that the run changes or deletes shows up
  // as a difference, as does one it adds beyond the five outputs.
  FileMap expected = sources;
  std::string expectedOut;
  // The first five are output files of the run; ".out" holds the console text. All six are
  // required, so both runs must produce each of the five files.
  for (const std::string extension : {".DAT", ".CMD", ".MSG", ".TTL", ".INS", ".out"}) {
    std::ifstream in(golden / ("LANTERN" + extension), std::ios::binary);
    // A missing golden file ends the test at once; read as empty, it would look like wrong output
    // from the program.
    ASSERT_TRUE(in) << "golden file missing: " << (golden / ("LANTERN" + extension));
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The console text has to stay out of `expected`, because the run prints it and leaves no
    // LANTERN.out behind.
    if (extension == ".out") {
      // The golden text includes the banner, which the rows take from kBanner, so a change to the
      // banner means changing these files as well.
      expectedOut = bytes;
    } else {
      // The bytes are used exactly as stored, so the golden files must keep their line ends when
      // they are edited or checked out. Should the examples already hold an output of the same
      // name, the golden content replaces it here.
      expected["LANTERN" + extension] = bytes;
    }
  }

  Files files;
  // RunCase() takes Entry values because a case may also hold links and folders; here each source
  // becomes an ordinary file.
  for (const auto& [name, bytes] : sources) files[name] = Entry(bytes);
  // Runs on a copy built from the map, with the arguments of the current variant and no
  // environment settings.
  Outcome got = RunCase({files, run.args, {}});
  // Status 0 means that the example game must stay free of Error diagnostics in both variants.
  EXPECT_TRUE(ExitedWith(got.status, 0));
  EXPECT_TRUE(SameBytes("stdout", expectedOut, got.out));
  EXPECT_EQ("", got.err);
  // Compares sources and outputs in one step.
  EXPECT_TRUE(SameFiles(expected, got.files));
}

// Both variants use the same sources and differ only in +D, so a failure of Document alone points
// to the comments and not to the numbering.
INSTANTIATE_TEST_SUITE_P(Output, OutputExample,
                         ::testing::Values(ExampleRun{"Plain", {"LANTERN"}, "."},
                                           ExampleRun{"Document", {"LANTERN", "+D"}, "document"}),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) {
                           // RowName() can't serve here, as it takes a Row.
                           return info.param.name;
                         });

}  // namespace
}  // namespace e2e
