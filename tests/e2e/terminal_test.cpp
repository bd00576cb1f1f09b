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
                                           e2e::Env{{"TERM", "linux"}, {"NO_COLOR", "yes"}}),
                         [](const ::testing::TestParamInfo<e2e::Env>& info) {
                           return info.param.at("TERM");
                         });

// The PC's black background and its grey and white text are the terminal's
// own colours, so that a light theme shows no black strips and no white text
// on white: no role paints a background, and none sets white or grey.
TEST(Terminal, ThemeColoursLeftToTheTerminal) {
  const e2e::Files files = {{"GAME.QND", "ROOM [A]\n  NORTH [B]\nEND_ROOM\n#OPTIONS /Q\n"}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"GAME", "/I"}}) {
    PtySession session({.files = files, .args = args, .env = {{"TERM", "xterm-256color"}}});
    session.WaitExit();
    const std::string& out = session.output();
    const std::vector<int> colours = e2e::ColourCodes(out);
    EXPECT_FALSE(colours.empty()) << e2e::Escape(out);
    for (int code : colours) {
      EXPECT_TRUE(code >= 31 && code <= 36) << "colour code " << code << " in " << e2e::Escape(out);
    }
    if (!args.empty()) {
      const std::size_t error = out.find("Error:");
      ASSERT_NE(error, std::string::npos) << e2e::Escape(out);
      EXPECT_NE(e2e::SgrStateAt(out, error).foreground, -1);  // light red
    }
    // The output ends in the terminal's own colours.
    EXPECT_EQ(e2e::SgrStateAt(out, out.size()), e2e::SgrState{}) << e2e::Escape(out);
  }
}

class PlainTerminal : public ::testing::TestWithParam<e2e::Env> {};

// A terminal that TERM leaves unnamed or calls dumb understands no escape
// sequence: the screen channel writes plain text, while the ANSI method still
// writes the sequences that it is asked for.
TEST_P(PlainTerminal, NoEscapeSequences) {
  const e2e::Files files = {{"GAME.QND", "ROOM [A]\n  NORTH [B]\nEND_ROOM\n"}};
  PtySession screen({.files = files, .args = {"GAME"}, .env = GetParam()});
  EXPECT_TRUE(e2e::ExitedWith(screen.WaitExit(), 2));  // an error was found
  EXPECT_NE(screen.output().find("Error:   GAME.QND"), std::string::npos)
      << e2e::Escape(screen.output());
  EXPECT_EQ(screen.output().find('\033'), std::string::npos) << e2e::Escape(screen.output());

  PtySession usage(e2e::Invocation{.env = GetParam()});
  EXPECT_TRUE(e2e::ExitedWith(usage.WaitExit(), 1));
  EXPECT_NE(usage.output().find("Usage:"), std::string::npos) << e2e::Escape(usage.output());
  EXPECT_EQ(usage.output().find('\033'), std::string::npos) << e2e::Escape(usage.output());

  PtySession ansi({.files = files, .args = {"GAME", "/V", "ANSI"}, .env = GetParam()});
  EXPECT_TRUE(e2e::ExitedWith(ansi.WaitExit(), 2));
  EXPECT_FALSE(e2e::SgrSequences(ansi.output()).empty()) << e2e::Escape(ansi.output());
}

INSTANTIATE_TEST_SUITE_P(Korvel, PlainTerminal,
                         ::testing::Values(e2e::Env{}, e2e::Env{{"TERM", "dumb"}},
                                           e2e::Env{{"TERM", "dumb"}, {"NO_COLOR", "1"}}),
                         [](const ::testing::TestParamInfo<e2e::Env>& info) {
                           if (info.param.empty()) return std::string("NoTerm");
                           return info.param.size() == 1 ? std::string("Dumb")
                                                         : std::string("DumbNoColor");
                         });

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
  EXPECT_EQ(e2e::RenderedRows(session.output()), expected) << e2e::Escape(session.output());
}

TEST(Terminal, ModeRestoredAfterUsage) {
  PtySession session(e2e::Invocation{});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 1));
  EXPECT_EQ(session.ModeDifference(), "");
}

// Text from the source or the command line is shown in caret form on the
// screen: a label or an option word that holds a terminal command (here one
// that would set the window title) cannot drive the terminal.
TEST(Terminal, ControlCharactersShownInCaretForm) {
  PtySession session({.files = {{"GAME.QND", "FLAG [a]\nSET [a] [\x1b]2;x\x07]\n"}},
                      .args = {"GAME", "/Z\x1b]2;y\x07"},
                      .env = {{"TERM", "xterm"}}});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 2));
  const std::string& out = session.output();
  EXPECT_NE(out.find("[^[]2;x^G]"), std::string::npos) << e2e::Escape(out);
  // The option parser takes ";" as a separator: two words are warned about.
  EXPECT_NE(out.find("Unrecognized option: /Z^[]2\r"), std::string::npos) << e2e::Escape(out);
  EXPECT_NE(out.find("Unrecognized option: ;Y^G\r"), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find('\x07'), std::string::npos) << e2e::Escape(out);
}

// A source that reads from a named pipe keeps the program in its scanning
// pass for as long as the test wants: the keyboard mode can be seen while it
// runs.
using RunningSource = e2e::PipeWriter;

e2e::Invocation PipedSource() {
  e2e::Env env = e2e::GatedReads("GAME.QND", "GAME.FIFO");
  env["TERM"] = "xterm";
  return {.files = {{"GAME.QND", ""}, {"GAME.FIFO", e2e::Fifo()}}, .args = {"GAME"}, .env = env};
}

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
  PtySession session(PipedSource());
  RunningSource source(session.sandbox().PathOf("GAME.FIFO"));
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
  PtySession session(PipedSource());
  RunningSource source(session.sandbox().PathOf("GAME.FIFO"));
  ASSERT_TRUE(source.opened()) << "the program never opened its source";
  ASSERT_TRUE(KeyboardModeSet(session));

  session.Signal(GetParam());
  const e2e::ExitStatus status = session.WaitExit();
  EXPECT_FALSE(status.timed_out) << status.Describe();
  EXPECT_EQ(session.ModeDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Korvel, ModeRestoredAfterSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return e2e::SignalName(info.param);
                         });

// Text from input reaches the terminal in caret form whatever the method, so
// that no source line, name or option word can drive it; the game's code
// page 437 shows as its characters where the locale is UTF-8, and its bytes
// 128 to 159, C1 controls elsewhere, as cat -v shows them. The program's own
// escape sequences are still written.
struct ShownCase {
  const char* name;
  std::vector<std::string> method;
  const char* locale;
  std::string shown;  // the offending text as the terminal gets it
};

class InputOnTerminal : public ::testing::TestWithParam<ShownCase> {};

TEST_P(InputOnTerminal, ReachesTheTerminalInCaretForm) {
  const ShownCase& c = GetParam();
  std::vector<std::string> args = {"GAME"};
  args.insert(args.end(), c.method.begin(), c.method.end());
  PtySession session({.files = {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\nGET [H\x1b[2Jall\x82]\n"}},
                      .args = args,
                      .env = {{"TERM", "xterm"}, {"LANG", c.locale}}});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 2));
  const std::string& out = session.output();
  EXPECT_NE(out.find(c.shown), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find('\x82'), std::string::npos) << e2e::Escape(out);
  if (c.method.empty() || c.method[1] != "DOS") {
    EXPECT_FALSE(e2e::SgrSequences(out).empty()) << "our own colours are gone";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Korvel, InputOnTerminal,
    ::testing::Values(ShownCase{"Bios_Utf8", {}, "C.UTF-8", "[H^[[2Jall\xc3\xa9]"},
                      ShownCase{"Bios_C", {}, "C", "[H^[[2JallM-^B]"},
                      ShownCase{"Fast_Utf8", {"/V", "Fast"}, "en_GB.utf8", "[H^[[2Jall\xc3\xa9]"},
                      ShownCase{"Dos_Utf8", {"/V", "DOS"}, "C.UTF-8", "[H^[[2Jall\xc3\xa9]"},
                      ShownCase{"Dos_C", {"/V", "DOS"}, "POSIX", "[H^[[2JallM-^B]"},
                      ShownCase{"Ansi_Utf8", {"/V", "ANSI"}, "C.UTF-8", "[H^[[2Jall\xc3\xa9]"},
                      ShownCase{"Ansi_C", {"/V", "ANSI"}, "C", "[H^[[2JallM-^B]"}),
    [](const auto& info) { return std::string(info.param.name); });

// An option word (here the assumed extension) and the KORVEL variable are
// input too.
TEST(InputOnTerminal, OptionWordsInCaretForm) {
  PtySession session({.args = {"GAME", "/X\x07"}, .env = {{"KORVEL", "/V\x1b[2J"}}});
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(), 1));
  const std::string& out = session.output();
  EXPECT_NE(out.find("Unrecognized video method: ^[[2J"), std::string::npos) << e2e::Escape(out);
  EXPECT_NE(out.find("Can't open GAME^G."), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find('\x07'), std::string::npos) << e2e::Escape(out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << e2e::Escape(out);
}

// Redirected, the DOS channel passes every byte as it is.
TEST(InputRedirected, PassesEveryByte) {
  const e2e::Outcome outcome =
      e2e::RunCase({.files = {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\nGET [H\x1b[2Jall\x82]\n"}},
                    .args = {"GAME"},
                    .env = {{"LANG", "C.UTF-8"}}});
  EXPECT_TRUE(e2e::ExitedWith(outcome.status, 2));
  EXPECT_NE(outcome.out.find("[H\x1b[2Jall\x82]"), std::string::npos) << e2e::Escape(outcome.out);
}

}  // namespace
