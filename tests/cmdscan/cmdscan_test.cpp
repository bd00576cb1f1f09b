// cmdscan end to end: each case runs the built program in a fresh directory
// and compares the console, the status and the bytes of every file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// ---- Line rules and number fields ---------------------------------------------------

struct LineCase {
  const char* name;
  std::string input;    // GAME.cmd
  std::string listing;  // GAME.scn
  std::string console;  // standard output
};

void PrintTo(const LineCase& row, std::ostream* os) {
  *os << row.name;
}

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, ListingAndConsole) {
  const LineCase& row = GetParam();
  Outcome outcome = RunCase({{{"GAME.cmd", row.input}}, {"GAME"}, {}});
  EXPECT_TRUE(ExitedWith(outcome.status, 0));
  EXPECT_TRUE(SameBytes("console", row.console, outcome.out));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(SameFiles({{"GAME.cmd", row.input}, {"GAME.scn", row.listing}}, outcome.files));
}

// A line that ends exactly at the end of the first 64 KiB block, with its LF
// in the next one.
std::string CrAtBlockEnd() {
  return Repeat("x", 30000) + "\r\n" + Repeat("y", 30000) + "\r\n" + Repeat("z", 5531) +
         "\r\ncommand q\r\n";
}

const LineCase kLineCases[] = {
    {"worked_example", "command get lamp  \r\n", "COMMAND GET LAMP         rem   1\r\n",
     "COMMAND GET LAMP         rem   1\n"},
    {"empty_file", "", "", ""},
    {"ctrl_z_first",
     "\x1a"
     "command look\r\n",
     "", ""},
    {"seven_characters_numbered_six_not", "COMMAND\r\nCOMMAN\r\nCOM\r\n",
     "COMMAND         rem   1\r\nCOMMAN\r\nCOM\r\n", "COMMAND         rem   1\n"},
    {"only_the_first_seven_compared", "COMMANDS\r\ncommand2\r\ncommand\tx\r\n",
     "COMMANDS         rem   1\r\nCOMMAND2         rem   2\r\nCOMMAND\tX         rem   3\r\n",
     "COMMANDS         rem   1\nCOMMAND2         rem   2\nCOMMAND\tX         rem   3\n"},
    {"leading_blanks_not_numbered", "  command look  \r\n\tcommand x\r\n",
     "  COMMAND LOOK\r\n\tCOMMAND X\r\n", ""},
    {"blanks_only_and_tabs", "    \r\nab  \t\r\nab\t  \r\n", "\r\nAB  \t\r\nAB\t\r\n", ""},
    {"last_line_without_line_end", "look\r\ncommand look",
     "LOOK\r\nCOMMAND LOOK         rem   1\r\n", "COMMAND LOOK         rem   1\n"},
    {"lf_only_is_one_line", "command a\ncommand b\n", "COMMAND A\nCOMMAND B\n         rem   1\r\n",
     "COMMAND A\nCOMMAND B\n         rem   1\n"},
    {"cr_cr_lf_gives_an_empty_line", "a\r\r\nb\r\n", "A\r\n\r\nB\r\n", ""},
    {"lone_cr_ends_a_line", "a\rcommand b", "A\r\nCOMMAND B         rem   1\r\n",
     "COMMAND B         rem   1\n"},
    {"ctrl_z_in_the_middle",
     "a\r\nxy\x1a"
     "command z\r\n",
     "A\r\nXY\r\n", ""},
    {"ctrl_z_after_cr_leaves_the_lf", "a\r\x1a\ncommand\r\n", "A\r\n", ""},
    {"code_page_437_capitals", "\x84\x94\x81\x82\xa4\x86\x87 \x8e\xe4 az{}\r\n",
     "\x8e\x99\x9a\x90\xa5\x8f\x80 \x8e\xe4 AZ{}\r\n", ""},
    // A UTF-8 byte-order mark is skipped at the very start only, and never
    // reaches the listing; a second one, or one further on, is text.
    {"byte_order_mark_skipped",
     "\xEF\xBB\xBF"
     "command a\r\nlook\r\n",
     "COMMAND A         rem   1\r\nLOOK\r\n", "COMMAND A         rem   1\n"},
    {"byte_order_mark_alone", "\xEF\xBB\xBF", "", ""},
    {"byte_order_mark_twice_or_later_is_text",
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "command a\r\n\xEF\xBB\xBF"
     "command b\r\n",
     "\xEF\xBB\xBF"
     "COMMAND A\r\n\xEF\xBB\xBF"
     "COMMAND B\r\n",
     ""},
    {"byte_order_mark_cut_short_is_text",
     "\xEF\xBB"
     "command a\r\n",
     "\xEF\xBB"
     "COMMAND A\r\n",
     ""},
    {"cr_lf_across_blocks", CrAtBlockEnd(),
     Repeat("X", 30000) + "\r\n" + Repeat("Y", 30000) + "\r\n" + Repeat("Z", 5531) +
         "\r\nCOMMAND Q         rem   1\r\n",
     "COMMAND Q         rem   1\n"},
    {"ctrl_z_after_the_first_block",
     Repeat("look\r\n", 12000) + "ab\x1a"
                                 "command x\r\n",
     Repeat("LOOK\r\n", 12000) + "AB\r\n", ""},
    {"longest_lines_fit", Repeat("x", 32750) + "\r\n" + "COMMAND" + Repeat("x", 32727) + "\r\n",
     Repeat("X", 32750) + "\r\n" + "COMMAND" + Repeat("X", 32727) + "         rem   1\r\n",
     "COMMAND" + Repeat("X", 32727) + "         rem   1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cmdscan, Lines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cmdscan, NumberFieldsThroughTheWrap) {
  // 65537 numbered lines take the counter round the whole 16-bit range.
  constexpr std::size_t kLines = 65537;
  Outcome outcome = RunCase({{{"GAME.cmd", Repeat("command\r\n", kLines)}}, {"GAME"}, {}}, 60s);
  ASSERT_TRUE(ExitedWith(outcome.status, 0));

  std::vector<std::string> listing;
  const std::string& scn = outcome.files["GAME.scn"];
  for (std::size_t at = 0; at < scn.size();) {
    std::size_t end = scn.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    listing.push_back(scn.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(listing.size(), kLines);
  std::string console;
  for (const std::string& line : listing) console += line + "\n";
  // Too long for a diff: the first difference is enough.
  const auto [shown, written] =
      std::mismatch(outcome.out.begin(), outcome.out.end(), console.begin(), console.end());
  EXPECT_TRUE(shown == outcome.out.end() && written == console.end())
      << "console differs from the listing at byte " << (shown - outcome.out.begin());

  const struct {
    std::size_t line;  // from 1
    const char* field;
  } kFields[] = {
      {1, "  1"},         {9, "  9"},       {10, " 10"},     {99, " 99"},       {100, "100"},
      {999, "999"},       {1000, "%1000"},  {9999, "%9999"}, {10000, "%10000"}, {32767, "%32767"},
      {32768, "%-32768"}, {65436, "%-100"}, {65437, "-99"},  {65526, "-10"},    {65527, " -9"},
      {65535, " -1"},     {65536, "  0"},   {65537, "  1"},
  };
  for (const auto& row : kFields) {
    EXPECT_EQ(listing[row.line - 1], std::string("COMMAND         rem ") + row.field)
        << "numbered line " << row.line;
  }
}

// ---- Names and failures ----------------------------------------------------------------

struct FailureCase {
  const char* name;
  Files files;
  std::vector<std::string> args;
  int status;
  std::string console;
  std::string report;  // standard error
  FileMap after;       // every regular file afterwards
};

void PrintTo(const FailureCase& row, std::ostream* os) {
  *os << row.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportAndFiles) {
  const FailureCase& row = GetParam();
  Outcome outcome = RunCase({row.files, row.args, {}});
  EXPECT_TRUE(ExitedWith(outcome.status, row.status));
  EXPECT_TRUE(SameBytes("console", row.console, outcome.out));
  EXPECT_TRUE(SameBytes("report", row.report, outcome.err));
  EXPECT_TRUE(SameFiles(row.after, outcome.files));
}

const std::string kCommands = "command a\r\nlook\r\n";
const std::string kListing = "COMMAND A         rem   1\r\nLOOK\r\n";
const std::string kShown = "COMMAND A         rem   1\n";
const std::string kLongAcrossBlocks =
    Repeat("a", 32000) + "\r\n" + Repeat("b", 1000) + "\r\n" + Repeat("c", 40000);

const FailureCase kFailureCases[] = {
    {"help",
     {},
     {"--help"},
     0,
     "Usage: cmdscan name\n"
     "Reads the command file name.cmd and writes name.scn: every line trimmed and in\n"
     "capitals, every line that begins with COMMAND numbered. The numbered lines are\n"
     "shown here.\n",
     "",
     {}},
    {"version", {}, {"--version"}, 0, "cmdscan (Quendar) " QUENDAR_VERSION "\n", "", {}},
    // Only as the one argument: otherwise a name like any other.
    {"version_with_another_argument",
     {{"--version x.cmd", kCommands}},
     {"--version", "x"},
     0,
     kShown,
     "",
     {{"--version x.cmd", kCommands}, {"--version x.scn", kListing}}},
    {"no_argument", {{"GAME.cmd", kCommands}}, {}, 0, "", "", {{"GAME.cmd", kCommands}}},
    {"blanks_only", {{"GAME.cmd", kCommands}}, {"  ", " "}, 0, "", "", {{"GAME.cmd", kCommands}}},
    {"arguments_joined_with_one_blank",
     {{"MY GAME.cmd", kCommands}},
     {"MY", "GAME"},
     0,
     kShown,
     "",
     {{"MY GAME.cmd", kCommands}, {"MY GAME.scn", kListing}}},
    {"leading_blanks_of_the_argument_skipped",
     {{"GAME.cmd", kCommands}},
     {"  ", "GAME"},
     0,
     kShown,
     "",
     {{"GAME.cmd", kCommands}, {"GAME.scn", kListing}}},
    {"letter_case_of_the_name_matched",
     {{"GAME.CMD", kCommands}, {"Game.SCN", "old"}},
     {"game"},
     0,
     kShown,
     "",
     {{"GAME.CMD", kCommands}, {"Game.SCN", kListing}}},
    {"missing_command_file_leaves_listing",
     {{"GAME.scn", "old listing"}},
     {"GAME"},
     1,
     "",
     "cmdscan: can't open GAME.cmd\n",
     {{"GAME.scn", "old listing"}}},
    {"missing_command_file_creates_nothing",
     {},
     {"GAME"},
     1,
     "",
     "cmdscan: can't open GAME.cmd\n",
     {}},
    {"extension_in_the_argument_is_kept",
     {{"GAME.cmd", kCommands}},
     {"GAME.CMD"},
     1,
     "",
     "cmdscan: can't open GAME.CMD.cmd\n",
     {{"GAME.cmd", kCommands}}},
    {"wildcard_names_no_file",
     {{"G?ME.cmd", kCommands}},
     {"G?ME"},
     1,
     "",
     "cmdscan: can't open G?ME.cmd\n",
     {{"G?ME.cmd", kCommands}}},
    {"listing_that_is_a_folder",
     {{"GAME.cmd", kCommands}, {"GAME.scn", Directory()}},
     {"GAME"},
     1,
     "",
     "cmdscan: can't create GAME.scn\n",
     {{"GAME.cmd", kCommands}}},
    {"listing_that_is_the_command_file",
     {{"GAME.cmd", kCommands}, {"GAME.scn", Symlink("GAME.cmd")}},
     {"GAME"},
     1,
     "",
     "cmdscan: can't create GAME.scn\n",
     {{"GAME.cmd", kCommands}}},
    {"disk_full",
     {{"GAME.cmd", kCommands}, {"GAME.scn", Symlink("/dev/full")}},
     {"GAME"},
     1,
     kShown,
     "cmdscan: can't write GAME.scn (is the disk full?)\n",
     {{"GAME.cmd", kCommands}}},
    {"line_too_long_keeps_earlier_lines",
     {{"GAME.cmd", kCommands + Repeat("x", 32750) + " \r\ncommand b\r\n"}},
     {"GAME"},
     1,
     kShown,
     "cmdscan: line 3 of GAME.cmd is longer than 32750 characters\n",
     {{"GAME.cmd", kCommands + Repeat("x", 32750) + " \r\ncommand b\r\n"}, {"GAME.scn", kListing}}},
    // The line runs over the end of the first 64 KiB block before it is too long.
    {"line_too_long_across_blocks",
     {{"GAME.cmd", kLongAcrossBlocks}},
     {"GAME"},
     1,
     "",
     "cmdscan: line 3 of GAME.cmd is longer than 32750 characters\n",
     {{"GAME.cmd", kLongAcrossBlocks},
      {"GAME.scn", Repeat("A", 32000) + "\r\n" + Repeat("B", 1000) + "\r\n"}}},
    {"numbered_line_too_long_keeps_earlier_lines",
     {{"GAME.cmd", kCommands + "COMMAND" + Repeat("x", 32728) + "\r\n"}},
     {"GAME"},
     1,
     kShown,
     "cmdscan: line 3 of GAME.cmd would be longer than 32750 characters with its number\n",
     {{"GAME.cmd", kCommands + "COMMAND" + Repeat("x", 32728) + "\r\n"}, {"GAME.scn", kListing}}},
};

INSTANTIATE_TEST_SUITE_P(Cmdscan, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A disk that fills up in the middle of the listing --------------------------------

struct FullDiskCase {
  const char* name;
  std::size_t limit;  // bytes NAME.scn can take
  std::size_t shown;  // numbered lines on the console: up to the one whose write failed
};

void PrintTo(const FullDiskCase& row, std::ostream* os) {
  *os << row.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Pairs of a numbered line (27 bytes in the listing, 29 from the 1000th on)
// and an unnumbered one (6 bytes).
const std::string kManyCommands = Repeat("command a\r\nlook\r\n", 9000);

// The listing holds every byte that fitted, so every line before the failing
// one; the console shows no numbered line after it.
TEST_P(FullDisk, ListingAndConsoleStopAtTheFailingLine) {
  const FullDiskCase& row = GetParam();
  const Files files = {{"GAME.cmd", kManyCommands}};
  const Outcome whole = RunCase({files, {"GAME"}, {}}, 60s);
  ASSERT_TRUE(ExitedWith(whole.status, 0));
  const std::string& listing = whole.files.at("GAME.scn");
  ASSERT_GT(listing.size(), row.limit);
  std::size_t consoleEnd = 0;
  for (std::size_t i = 0; i < row.shown; ++i) consoleEnd = whole.out.find('\n', consoleEnd) + 1;

  Outcome outcome = RunCase({.files = files, .args = {"GAME"}, .file_size_limit = row.limit}, 60s);
  EXPECT_TRUE(ExitedWith(outcome.status, 1));
  EXPECT_TRUE(SameBytes("console", whole.out.substr(0, consoleEnd), outcome.out));
  EXPECT_EQ(outcome.err, "cmdscan: can't write GAME.scn (is the disk full?)\n");
  EXPECT_TRUE(SameFiles({{"GAME.cmd", kManyCommands}, {"GAME.scn", listing.substr(0, row.limit)}},
                        outcome.files));
}

const FullDiskCase kFullDiskCases[] = {
    {"inside_a_numbered_line", 151 * 33 + 17, 152},
    {"inside_an_unnumbered_line", 121 * 33 + 30, 122},
    {"where_a_numbered_line_begins", 100 * 33, 101},
    // The first 256 KiB of the listing went out whole; the next block fails.
    {"inside_a_later_block", 999 * 33 + 7629 * 35 + 18, 8629},
};

INSTANTIATE_TEST_SUITE_P(Cmdscan, FullDisk, ::testing::ValuesIn(kFullDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read after it was opened (here a process's own memory
// at address 0, which Linux refuses to read).
TEST(Cmdscan, ReadErrorIsReported) {
  if (access("/proc/self/mem", F_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  Outcome outcome = RunCase({{{"GAME.cmd", Symlink("/proc/self/mem")}}, {"GAME"}, {}});
  EXPECT_TRUE(ExitedWith(outcome.status, 1));
  EXPECT_EQ(outcome.err, "cmdscan: can't read GAME.cmd\n");
  EXPECT_TRUE(SameFiles({{"GAME.scn", ""}}, outcome.files));
}

// Started with the standard streams closed, the listing would otherwise get
// the number of standard output, and the console lines would go into it.
TEST(Cmdscan, ClosedStandardStreamsStayOutOfTheListing) {
  const Files files = {{"GAME.cmd", Repeat("command a\r\n", 500)}};
  Sandbox box(files);
  EXPECT_TRUE(ExitedWith(RunWithStandardStreamsClosed(box, {"GAME"}), 0));
  EXPECT_TRUE(SameFiles(RunCase({files, {"GAME"}, {}}).files, box.RegularFiles()));
}

// ---- Ctrl-Break ---------------------------------------------------------------------------

struct InterruptCase {
  const char* name;
  std::string after;  // what the command file holds after the interrupt
  int status;
  std::string listing;  // GAME.scn
};

void PrintTo(const InterruptCase& row, std::ostream* os) {
  *os << row.name;
}

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

// The command file is a named pipe, so the test decides what the program has
// read when the interrupt comes.
TEST_P(Interrupt, EndsAtTheNextNumberedLine) {
  const InterruptCase& row = GetParam();
  PtySession session({.files = {{"GAME.cmd", Fifo()}}, .args = {"GAME"}});
  PipeWriter input(session.sandbox().PathOf("GAME.cmd"));
  ASSERT_TRUE(input.opened()) << "the program never opened its command file";
  input.Feed("command a\r\n");
  ASSERT_TRUE(session.ReadUntil("COMMAND A         rem   1")) << Escape(session.output());

  session.Signal(SIGINT);
  input.Feed(row.after);
  input.End();
  EXPECT_TRUE(ExitedWith(session.WaitExit(), row.status));
  EXPECT_EQ(session.output().find("COMMAND B"), std::string::npos) << Escape(session.output());
  EXPECT_TRUE(SameFiles({{"GAME.scn", row.listing}}, session.sandbox().RegularFiles()));
}

const InterruptCase kInterruptCases[] = {
    // The numbered line is neither shown nor written; both files are closed.
    {"at_a_numbered_line", "look\r\ncommand b\r\nlook again\r\n", 130,
     "COMMAND A         rem   1\r\nLOOK\r\n"},
    // No numbered line follows: the run comes to its normal end.
    {"none_follows", "look\r\n", 0, "COMMAND A         rem   1\r\nLOOK\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cmdscan, Interrupt, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every other signal that ends the program leaves the terminal as it found it.
TEST(Cmdscan, EndingSignalsLeaveTheTerminalAsItWas) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    PtySession session({.files = {{"GAME.cmd", Fifo()}}, .args = {"GAME"}});
    PipeWriter input(session.sandbox().PathOf("GAME.cmd"));
    ASSERT_TRUE(input.opened()) << "the program never opened its command file";
    input.Feed("command a\r\n");
    ASSERT_TRUE(session.ReadUntil("COMMAND A         rem   1")) << Escape(session.output());
    session.Signal(signal);
    const ExitStatus status = session.WaitExit();
    EXPECT_EQ(status.signal, signal) << status.Describe();
    EXPECT_EQ(session.ModeDifference(), "");
  }
}

// On a terminal the numbered lines show their control characters in caret
// form and the code page 437 letters as the locale can show them; a name in
// a report likewise. The listing keeps every byte.
TEST(Cmdscan, TerminalShowsInputInCaretForm) {
  const struct {
    const char* locale;
    std::string shown;
  } kCases[] = {
      {"C.UTF-8", "COMMAND ^[[2J\xc3\x89^G^J         rem   1"},  // \x82 in capitals is \x90
      {"C", "COMMAND ^[[2JM-^P^G^J         rem   1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    PtySession session({.files = {{"GAME.cmd", "command \x1b[2j\x82\x07\n\r\n"}},
                        .args = {"GAME"},
                        .env = {{"LANG", c.locale}}});
    EXPECT_TRUE(ExitedWith(session.WaitExit(), 0));
    EXPECT_NE(session.output().find(c.shown), std::string::npos) << Escape(session.output());
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << Escape(session.output());
    EXPECT_TRUE(SameFiles({{"GAME.cmd", "command \x1b[2j\x82\x07\n\r\n"},
                           {"GAME.scn", "COMMAND \x1b[2J\x90\x07\n         rem   1\r\n"}},
                          session.sandbox().RegularFiles()));
  }
  PtySession missing({.args = {"NO\x1b]0;title\x07"}});
  EXPECT_TRUE(ExitedWith(missing.WaitExit(), 1));
  EXPECT_NE(missing.err().find("can't open NO^[]0;title^G.cmd"), std::string::npos)
      << Escape(missing.err());
  // The report reaches the terminal on standard error alone as well.
  PtySession logged({.args = {"NO\x1b]0;title\x07"},
                     .env = {{"LANG", "C.UTF-8"}},
                     .output_to_pipe = true,
                     .errors_to_terminal = true});
  EXPECT_TRUE(ExitedWith(logged.WaitExit(), 1));
  EXPECT_NE(logged.output().find("can't open NO^[]0;title^G.cmd"), std::string::npos)
      << Escape(logged.output());
  EXPECT_EQ(logged.output().find('\x1b'), std::string::npos) << Escape(logged.output());
}

}  // namespace
}  // namespace e2e
