// korvel on a terminal: the screen channel shows the roles in colour or, on
// a monochrome display, as normal, bold and underline; and the keyboard mode
// that the program sets for its run is always given back.
//
// The exact SGR form is the host layer's choice, so these tests judge the
// display state that the sequences produce, not their bytes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;
using e2e::SgrState;

// Where the usage screen shows each role.
struct UsageStyles {
  SgrState banner;     // Heading
  SgrState usage;      // Plain: "Usage:"
  SgrState program;    // Key: "KORVEL" in the usage line
  SgrState filename;   // Parameter
  SgrState help_text;  // Plain again, inside a help text
};

::testing::AssertionResult FindStyles(const std::string& output, UsageStyles& styles) {
  const std::size_t banner = output.find("The Quendar Number Manager");
  const std::size_t usage = output.find("Usage:");
  const std::size_t program = output.find("KORVEL", usage == std::string::npos ? 0 : usage);
  const std::size_t filename = output.find("filename", usage == std::string::npos ? 0 : usage);
  const std::size_t help = output.find("Create output files");
  for (std::size_t at : {banner, usage, program, filename, help}) {
    if (at == std::string::npos) {
      return ::testing::AssertionFailure()
             << "the banner and usage screen are not all there: " << e2e::Escape(output);
    }
  }
  styles = {e2e::SgrStateAt(output, banner), e2e::SgrStateAt(output, usage),
            e2e::SgrStateAt(output, program), e2e::SgrStateAt(output, filename),
            e2e::SgrStateAt(output, help)};
  return ::testing::AssertionSuccess();
}

TEST(Terminal, RolesInColour) {
  PtySession session({.env = {{"TERM", "xterm"}}});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 1));
  const std::string& out = session.output();
  EXPECT_FALSE(e2e::ColourCodes(out).empty()) << "no colour codes in " << e2e::Escape(out);

  UsageStyles s;
  ASSERT_TRUE(FindStyles(out, s));
  // Heading and Key are both light cyan, Plain is cyan and Parameter light
  // blue: the banner looks like the program name and unlike the usage text.
  EXPECT_NE(s.banner.foreground, -1) << s.banner.Describe();
  EXPECT_EQ(s.banner, s.program) << s.banner.Describe() << " / " << s.program.Describe();
  EXPECT_NE(s.banner, s.usage) << s.banner.Describe();
  EXPECT_NE(s.filename, s.usage) << s.filename.Describe();
  EXPECT_NE(s.filename, s.program) << s.filename.Describe();
  EXPECT_EQ(s.help_text, s.usage) << s.help_text.Describe() << " / " << s.usage.Describe();
  EXPECT_EQ(session.err(), "");
}

class MonochromeTerminal : public ::testing::TestWithParam<e2e::Env> {};

TEST_P(MonochromeTerminal, RolesWithoutColour) {
  PtySession session({.env = GetParam()});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 1));
  const std::string& out = session.output();
  const std::vector<int> colours = e2e::ColourCodes(out);
  EXPECT_TRUE(colours.empty()) << "colour code " << (colours.empty() ? 0 : colours[0]) << " in "
                               << e2e::Escape(out);

  UsageStyles s;
  ASSERT_TRUE(FindStyles(out, s));
  // Heading and Plain are normal, Key is bright, Parameter bright and
  // underlined.
  EXPECT_FALSE(s.usage.bold || s.usage.underline) << s.usage.Describe();
  EXPECT_EQ(s.banner, s.usage) << s.banner.Describe();
  EXPECT_TRUE(s.program.bold && !s.program.underline) << s.program.Describe();
  EXPECT_TRUE(s.filename.bold && s.filename.underline) << s.filename.Describe();
  EXPECT_EQ(session.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Korvel, MonochromeTerminal,
                         ::testing::Values(e2e::Env{{"TERM", "xterm"}, {"NO_COLOR", "1"}},
                                           e2e::Env{}, e2e::Env{{"TERM", "dumb"}}),
                         [](const ::testing::TestParamInfo<e2e::Env>& info) {
                           if (info.param.count("NO_COLOR") != 0) return std::string("NoColor");
                           return info.param.empty() ? std::string("NoTerm")
                                                     : std::string("DumbTerm");
                         });

// What a terminal shows of `output`, row by row, trailing blanks removed: CR
// to the first column, LF to the next row, BS one column left, ESC[K clears
// to the end of the row; other escape sequences change no character.
std::vector<std::string> RenderedRows(const std::string& output) {
  std::vector<std::string> rows(1);
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = output.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (output[end] == 'K' && rows[row].size() > column) rows[row].resize(column);
      i = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.resize(std::max(rows.size(), ++row + 1));
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  for (std::string& text : rows) text.erase(text.find_last_not_of(' ') + 1);
  return rows;
}

// Thousands of running-count drawings come faster than the terminal is
// flushed; however they are sent, the screen must end up as the redirected
// console text reads, with no leftover of a count.
TEST(Terminal, RunningCountsLeaveTheScreenClean) {
  std::string source;
  for (int i = 1; i <= 100; ++i) source += "ROOM [R" + std::to_string(i) + "]\nEND_ROOM\n";
  for (int i = 0; i < 3000; ++i) {
    source += "COMMAND GO [R" + std::to_string(i % 100 + 1) + "]\nMESSAGE [R" +
              std::to_string(i * 7 % 100 + 1) + "]\nEND_COMMAND\n";
  }
  const e2e::Files files = {{"GAME.QND", source}};
  PtySession session({.files = files, .args = {"GAME"}, .env = {{"TERM", "xterm"}}});
  ASSERT_TRUE(e2e::ExitedWith(session.WaitExit(), 0));

  std::vector<std::string> expected;
  const std::string redirected = e2e::RunCase({files, {"GAME"}, {}}).out;
  for (std::size_t at = 0; at <= redirected.size();) {
    std::size_t end = std::min(redirected.find('\n', at), redirected.size());
    expected.push_back(redirected.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(RenderedRows(session.output()), expected) << e2e::Escape(session.output());
}

TEST(Terminal, ModeRestoredAfterUsage) {
  PtySession session(e2e::Invocation{});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 1));
  EXPECT_EQ(session.ModeDifference(), "");
}

// A source that is a named pipe keeps the program in its scanning pass for
// as long as the test wants: the keyboard mode can be seen while it runs.
using RunningSource = e2e::PipeWriter;

// Waits until the program has put the terminal into its keyboard mode.
bool KeyboardModeSet(const PtySession& session) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    const termios mode = session.CurrentMode();
    if (!(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Terminal, ModeRestoredAfterCancel) {
  PtySession session(
      {.files = {{"GAME.QND", e2e::Fifo()}}, .args = {"GAME"}, .env = {{"TERM", "xterm"}}});
  RunningSource source(session.sandbox().PathOf("GAME.QND"));
  ASSERT_TRUE(source.opened()) << "the program never opened its source";
  EXPECT_TRUE(KeyboardModeSet(session)) << "not in non-canonical, no-echo mode while running";

  // A key, then lines, so that the program looks at the keyboard again.
  session.Write("x");
  bool prompted = false;
  for (int round = 0; round < 25 && !prompted; ++round) {
    source.Feed("\n");
    prompted = session.ReadUntil("Cancel? N", 200ms);
  }
  if (!prompted) {  // a reader that wants the whole file first
    source.End();
    prompted = session.ReadUntil("Cancel? N", 5s);
  }
  ASSERT_TRUE(prompted) << "no cancel prompt: " << e2e::Escape(session.output());
  const std::size_t prompt_end = session.output().find("Cancel? N") + 9;

  session.Write("y");
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 99));
  EXPECT_NE(session.output().find('Y', prompt_end), std::string::npos)
      << e2e::Escape(session.output().substr(prompt_end));
  EXPECT_EQ(session.ModeDifference(), "");
}

class ModeRestoredAfterSignal : public ::testing::TestWithParam<int> {};

TEST_P(ModeRestoredAfterSignal, WhileRunning) {
  PtySession session(
      {.files = {{"GAME.QND", e2e::Fifo()}}, .args = {"GAME"}, .env = {{"TERM", "xterm"}}});
  RunningSource source(session.sandbox().PathOf("GAME.QND"));
  ASSERT_TRUE(source.opened()) << "the program never opened its source";
  ASSERT_TRUE(KeyboardModeSet(session));

  session.Signal(GetParam());
  const e2e::ExitStatus status = session.WaitExit();
  EXPECT_FALSE(status.timed_out) << status.Describe();
  EXPECT_EQ(session.ModeDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Korvel, ModeRestoredAfterSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
