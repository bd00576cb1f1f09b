// What the Windows programs do in their own way, run under Wine: a drive part
// in a name is honoured, an unset TERM means colour, and on a console (Wine
// gives one on a pseudo-terminal) the roles show in colour, the scanning pass
// draws its progress line, and a key brings up the cancel prompt. With the
// POSIX programs these cases are skipped; their own are in the other files.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Escape;
using e2e::ExitedWith;
using e2e::PtySession;

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::kWindowsPrograms) GTEST_SKIP() << "for the Windows programs only";
  }
};

template <typename Param>
class WindowsWith : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!e2e::kWindowsPrograms) GTEST_SKIP() << "for the Windows programs only";
  }
};

std::string WindowsPath(const std::string& posixPath) {
  std::string path = "Z:" + posixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The POSIX host cannot honour a drive part (such an include is not found);
// Windows does, as DOS did.
TEST_F(Windows, IncludeWithADriveIsFound) {
  e2e::Sandbox box(e2e::Files{{"lib/ROOMS.QND", "ROOM [Cellar]\nA dark cellar.\nEND_ROOM\n"}});
  std::ofstream(box.PathOf("GAME.QND"), std::ios::binary)
      << "#INCLUDE " << WindowsPath(box.PathOf("lib/ROOMS")) << "\nCOMMAND GO\nGOTO [Cellar]\n"
      << "END_COMMAND\n";
  const e2e::Outcome got = e2e::RunIn(box, {"GAME"}, {});
  EXPECT_TRUE(ExitedWith(got.status, 0)) << Escape(got.out);
  EXPECT_NE(got.out.find("GAME.QND: 1 label defined:"), std::string::npos) << Escape(got.out);
  const e2e::FileMap files = box.RegularFiles();
  EXPECT_EQ(files.count("GAME.DAT"), 1u) << Escape(got.out);
}

// NUL is the null device in both passes: an empty source, scanned and then
// read again from its start, and outputs that go nowhere.
TEST_F(Windows, NulIsTheSameEmptySourceInBothPasses) {
  const e2e::Outcome got = e2e::RunCase({{}, {"NUL"}, {}});
  EXPECT_TRUE(ExitedWith(got.status, 0)) << Escape(got.out);
  EXPECT_NE(got.out.find("NUL.QND: 0 labels defined:"), std::string::npos) << Escape(got.out);
  EXPECT_NE(got.out.find("Writing output files..."), std::string::npos) << Escape(got.out);
  EXPECT_EQ(got.out.find("Can't open"), std::string::npos) << Escape(got.out);
  EXPECT_TRUE(got.files.empty()) << Escape(got.out);
}

// The ANSI method writes its sequences to standard output, in colour unless
// the equipment test finds a monochrome display.
struct TermCase {
  const char* name;
  e2e::Env env;
  bool colour;
};

class WindowsEquipment : public WindowsWith<TermCase> {};

TEST_P(WindowsEquipment, ColourUnlessAskedOtherwise) {
  const TermCase& c = GetParam();
  e2e::Env env = c.env;
  env["KORVEL"] = "/V ANSI";
  const e2e::Outcome got = e2e::RunCase({{}, {"X", "/Z"}, env});
  EXPECT_TRUE(ExitedWith(got.status, 1));
  const std::string colourHeading = "\x1b[0;36;40;1m";
  const std::string monoHeading = "\x1b[0;37;40m";
  EXPECT_EQ(got.out.find(c.colour ? colourHeading : monoHeading), 0u) << Escape(got.out);
  EXPECT_NE(got.out.find(c.colour ? "\x1b[0;31;40;1m\nCan't open X.QND." : "Can't open X.QND."),
            std::string::npos)
      << Escape(got.out);
}

INSTANTIATE_TEST_SUITE_P(Korvel, WindowsEquipment,
                         ::testing::Values(TermCase{"unset_term", {}, true},
                                           TermCase{"xterm", {{"TERM", "xterm"}}, true},
                                           TermCase{"dumb_term", {{"TERM", "dumb"}}, false},
                                           TermCase{"no_color", {{"NO_COLOR", "1"}}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- On the console ------------------------------------------------------------

// The colours that the terminal was told to show, in order, each once.
std::vector<int> ColoursShown(const std::string& output) {
  std::vector<int> shown;
  for (int code : e2e::ColourCodes(output)) {
    if (std::find(shown.begin(), shown.end(), code) == shown.end()) shown.push_back(code);
  }
  return shown;
}

bool Has(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(Windows, RolesInColourOnTheConsole) {
  PtySession session({.args = {"X", "/Z"}});
  EXPECT_TRUE(ExitedWith(session.WaitExit(20s), 1)) << Escape(session.output());
  const std::vector<int> shown = ColoursShown(session.output());
  // Heading bright cyan, Warning bright yellow, Error bright red.
  for (int code : {96, 93, 91}) {
    EXPECT_TRUE(Has(shown, code)) << code << " missing in " << Escape(session.output());
  }
  EXPECT_NE(session.output().find("Can't open X.QND."), std::string::npos);
}

TEST_F(Windows, MonochromeConsoleShowsNoColour) {
  PtySession session({.args = {"X", "/Z"}, .env = {{"NO_COLOR", "1"}}});
  EXPECT_TRUE(ExitedWith(session.WaitExit(20s), 1)) << Escape(session.output());
  for (int code : ColoursShown(session.output())) {
    EXPECT_TRUE(code == 37 || code == 97 || code == 30 || code == 40)
        << code << " in " << Escape(session.output());
  }
}

// A source long enough to be still in its scanning pass when a key comes:
// rooms with many lines of text each.
std::string LongGame() {
  std::string source;
  for (int room = 1; room <= 60; ++room) {
    source += "ROOM [R" + std::to_string(room) + "]\n";
    for (int line = 0; line < 5000; ++line) source += "A long, long hall.\n";
    source += "END_ROOM\n";
  }
  for (int room = 1; room <= 60; ++room) {
    source += "COMMAND GO\nGOTO [R" + std::to_string(room) + "]\nEND_COMMAND\n";
  }
  return source;
}

struct AnswerCase {
  const char* name;
  std::string answer;
  int status;
  std::size_t files;  // in the case directory afterwards
};

class WindowsCancel : public WindowsWith<AnswerCase> {};

TEST_P(WindowsCancel, KeyThenAnswer) {
  const AnswerCase& c = GetParam();
  // Typed ahead into a console that is there before the program, as on
  // Windows: the first key is the console's own (tests/windows/wine-run.sh.in),
  // the second waits at the program's first line. A console made with the
  // program would take it in only after this short scanning pass, now and
  // then.
  PtySession session(
      {.files = {{"GAME.QND", LongGame()}}, .args = {"GAME"}, .env = {{"E2E_CONSOLE_FIRST", "1"}}});
  session.Write(" x");
  ASSERT_TRUE(session.ReadUntil("Cancel? N", 20s)) << Escape(session.output());
  session.Write(c.answer);
  EXPECT_TRUE(ExitedWith(session.WaitExit(60s), c.status)) << Escape(session.output());
  const std::string& out = session.output();
  const std::size_t prompt = out.find("Cancel? N");
  EXPECT_EQ(out.find("Cancel? N", prompt + 1), std::string::npos) << "asked twice";
  // Before it, the scanning pass's progress line: the file and its count,
  // drawn over and over, each drawing ended by a bare CR.
  const std::size_t progress = out.rfind("GAME.QND: ", prompt);
  ASSERT_NE(progress, std::string::npos) << Escape(out);
  const std::size_t digits = progress + 10;
  const std::size_t end = out.find_first_not_of("0123456789", digits);
  EXPECT_TRUE(end > digits && end < prompt && out[end] == '\r') << Escape(out);
  if (c.status == 0) {
    // It gives way to the summary.
    EXPECT_NE(out.find("GAME.QND: 60 labels defined:", prompt), std::string::npos) << Escape(out);
    EXPECT_NE(out.find("120 labels converted", prompt), std::string::npos) << Escape(out);
  }
  EXPECT_EQ(out.find("Writing output files...") != std::string::npos, c.status == 0) << Escape(out);
  EXPECT_EQ(session.sandbox().RegularFiles().size(), c.files);
}

INSTANTIATE_TEST_SUITE_P(Korvel, WindowsCancel,
                         ::testing::Values(AnswerCase{"y_stops", "y", 99, 1},
                                           AnswerCase{"Y_stops", "Y", 99, 1},
                                           AnswerCase{"n_goes_on", "n", 0, 3},
                                           AnswerCase{"escape_goes_on", "\x1b", 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C in the middle of the output pass ends the run as SIGINT does on
// POSIX: status 130, the console given back, no temporary left, and the
// files of the last good run as they were.
TEST_F(Windows, CtrlCWhileWritingKeepsTheLastGoodFiles) {
  std::string source = "ROOM [Hall]\n";
  for (int line = 0; line < 1500000; ++line) source += "A long hall.\n";
  source += "END_ROOM\nCOMMAND GO\nGOTO [Hall]\nEND_COMMAND\n";
  PtySession session({.files = {{"GAME.QND", source}, {"GAME.DAT", "old\r\n"}}, .args = {"GAME"}});
  ASSERT_TRUE(session.ReadUntil("Writing output files...", 30s)) << Escape(session.output());
  session.Write("\x03");
  EXPECT_TRUE(ExitedWith(session.WaitExit(30s), 130)) << Escape(session.output());
  const e2e::FileMap files = session.sandbox().RegularFiles();
  std::string names;
  for (const auto& [name, bytes] : files) names += name + " ";
  EXPECT_EQ(names, "GAME.DAT GAME.QND ");
  EXPECT_EQ(files.count("GAME.DAT") ? files.at("GAME.DAT") : "", "old\r\n");
}

}  // namespace
