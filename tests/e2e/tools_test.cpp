// End-to-end tests of the follow-up programs: after numbering, korvel starts
// the game compiler (VALTOR, VALTORB) and the runner (MIRRA, MIRRAB). Small
// /bin/sh scripts stand in for them; each appends one line to tools.log with
// its own place in the case directory, its argument count and its argument,
// and then ends as the case asks.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Names = std::set<std::string>;
using Scripts = std::map<std::string, std::string>;  // path in the case -> script

// ---- A case directory with executable stand-ins -----------------------------------
//
// The harness writes plain files only, so the stand-ins are given their
// execute bits here, after the directory is made, and korvel is started in
// it by this file's own small runner.

struct ToolRun {
  Files files;          // plain files (mode 0644), the source among them
  Scripts tools;        // path -> commands run after the log line; made executable
  Scripts executables;  // path -> exact file text; made executable
  std::vector<std::string> args;
  Env env;  // "@" in a value stands for the case directory
  std::string path = "@/bin";
  std::vector<int> ignored;  // signals ignored when the program starts
};

struct ToolResult {
  Outcome outcome;
  std::string log;  // tools.log, the case directory's real path shown as <case>
  Names left;       // regular files afterwards, without the stand-ins and the log
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

#ifdef STAND_IN_PROGRAM
// The Windows programs start Windows programs: the stand-in, with the
// commands appended behind its marker line (tests/windows/stand_in.cpp).
std::string StandIn(const std::string& tag, const std::string& then) {
  static const std::string program = [] {
    std::ifstream in(STAND_IN_PROGRAM, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) ADD_FAILURE() << "no stand-in program at " << STAND_IN_PROGRAM;
    return bytes;
  }();
  return program + "\n#STAND-IN#\n" + tag + "\n" + then + "\n";
}
#else
// printf, not echo: dash's echo would take backslashes in the argument apart.
std::string StandIn(const std::string& tag, const std::string& then) {
  return "#!/bin/sh\nprintf '%s %s:%s\\n' '" + tag + "' \"$#\" \"$1\" >>tools.log\n" + then + "\n";
}
#endif

void MakeExecutable(const std::string& file) {
  ASSERT_EQ(chmod(file.c_str(), 0755), 0) << file << ": " << std::strerror(errno);
}

ToolResult RunWithTools(const ToolRun& run) {
  Files files = run.files;
  for (const auto& [name, then] : run.tools) files[name] = StandIn(name, then);
  for (const auto& [name, text] : run.executables) files[name] = text;
  Sandbox box(files);
  for (const auto& entry : run.tools) MakeExecutable(box.PathOf(entry.first));
  for (const auto& entry : run.executables) MakeExecutable(box.PathOf(entry.first));

  Env env = run.env;
  env["PATH"] = run.path;
  for (auto& [name, value] : env) value = ReplaceAll(value, "@", box.path());

  ToolResult result;
  result.outcome = RunIn(box, run.args, env, 20s, run.ignored);
  result.outcome.files = box.RegularFiles();
  const std::string real = fs::canonical(box.path()).string();
  for (const auto& [name, bytes] : result.outcome.files) {
    if (name == "tools.log") {
      result.log = ReplaceAll(bytes, real, "<case>");
    } else if (run.tools.count(name) == 0 && run.executables.count(name) == 0) {
      result.left.insert(name);
    }
  }
  return result;
}

std::string Join(const Names& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// ---- The game and what korvel prints about it -----------------------------------------

// One label of each kind used here, referenced twice each, and every section,
// so that all five output files are written and no label is reported unused.
constexpr const char* kGame =
    "TITLE\n"
    "The Cave\n"
    "END_TITLE\n"
    "INSTRUCTIONS\n"
    "Go north.\n"
    "END_INSTRUCTIONS\n"
    "ROOM [Cellar]\n"
    "A dark cellar.\n"
    "END_ROOM\n"
    "NOUN [Lamp]\n"
    "a lamp\n"
    "END_NOUN\n"
    "COMMAND GET [Lamp]\n"
    "GOTO [Cellar]\n"
    "END_COMMAND\n"
    "MESSAGE [Hello]\n"
    "Hello there.\n"
    "END_MESSAGE\n"
    "COMMAND SAY\n"
    "PrintMessage [Hello]\n"
    "END_COMMAND\n";

constexpr const char* kNumbering =
    "\nScanning for labels...\n"
    "GAME.QND: 3 labels defined:\n"
    "    1 room\n"
    "    1 noun\n"
    "    1 message\n"
    "\nWriting output files...\n"
    "6 labels converted\n";

const std::string kConverted = "6 labels converted\n";
const std::string kCompiled = "GAME Compiled successfully; deleting intermediate files...\n";

std::string Invoking(const std::string& name) {
  return "\nInvoking " + name + "...\n";
}
std::string Unsuccessful(const std::string& name) {
  return "\nError(s), " + name + " unsuccessful\n";
}
std::string Unable(const std::string& name) {
  return "Unable to invoke " + name + " (not found or insufficient memory)\n";
}
std::string DosHint(const std::string& file) {
  return "Hint: " + file +
         " is a DOS program, which this system cannot run directly: see \"Compiling and playing "
         "the game\" in the README (DOSBox).\n";
}
std::string Ran(const std::string& tag, const std::string& argument = "GAME") {
  return tag + " 1:" + argument + "\n";
}

const Names kAllOutputs = {"GAME.CMD", "GAME.DAT", "GAME.INS", "GAME.MSG", "GAME.QND", "GAME.TTL"};
const Names kAfterCompile = {"GAME.INS", "GAME.QND", "GAME.TTL"};

// What follows the heading of the output pass ("Writing output files..." or
// "Testing label references..."): its summary and everything after it.
std::string AfterOutputHeading(const std::string& out) {
  for (const char* heading : {"\nWriting output files...\n", "\nTesting label references...\n"}) {
    const std::size_t at = out.find(heading);
    if (at != std::string::npos) return out.substr(at + std::strlen(heading));
  }
  return "<no output-pass heading in: " + Escape(out) + ">";
}

const std::string kOk = "exit 0";
const std::string kFail = "exit 1";

// ---- The follow-up sequence -------------------------------------------------------------

struct SequenceCase {
  const char* name;
  std::vector<std::string> args;
  Scripts tools;
  std::string tail;  // the output after the output-pass heading
  std::string log;
  int status;
  Names left;
  Env env = {};
};
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ToolsSequence, StartsJudgesAndCleansUp) {
  const SequenceCase& c = GetParam();
  ToolRun run;
  run.files = {{"GAME.QND", kGame}};
  run.tools = c.tools;
  run.args = c.args;
  run.env = c.env;
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(r.outcome.out.starts_with(kBanner)) << Escape(r.outcome.out);
  EXPECT_TRUE(
      SameBytes("output after the output-pass heading", c.tail, AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("tools.log", c.log, r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, c.status));
  EXPECT_EQ(Join(c.left), Join(r.left));
  EXPECT_EQ("", r.outcome.err);
}

const Scripts kSmallTools = {{"bin/VALTOR", kOk}, {"bin/MIRRA", kOk}};
const Scripts kAllTools = {
    {"bin/VALTOR", kOk}, {"bin/VALTORB", kOk}, {"bin/MIRRA", kOk}, {"bin/MIRRAB", kOk}};

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsSequence,
    ::testing::Values(
        // Which programs run, in which order, on what.
        SequenceCase{"GenerateCompilesOnly",
                     {"GAME", "/G"},
                     kSmallTools,
                     kConverted + Invoking("VALTOR") + kCompiled,
                     Ran("bin/VALTOR"),
                     0,
                     kAfterCompile},
        SequenceCase{"RunCompilesFirstThenRuns",
                     {"GAME", "/R"},
                     kSmallTools,
                     kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA"),
                     Ran("bin/VALTOR") + Ran("bin/MIRRA"),
                     0,
                     kAfterCompile},
        SequenceCase{"GenerateAndRun",
                     {"GAME", "/G", "/R"},
                     kSmallTools,
                     kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA"),
                     Ran("bin/VALTOR") + Ran("bin/MIRRA"),
                     0,
                     kAfterCompile},
        SequenceCase{"RunFromEnvironment",
                     {"GAME"},
                     kSmallTools,
                     kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA"),
                     Ran("bin/VALTOR") + Ran("bin/MIRRA"),
                     0,
                     kAfterCompile,
                     {{"KORVEL", "/R"}}},
        SequenceCase{"BigVersionGenerate",
                     {"GAME", "+B", "/G"},
                     kAllTools,
                     kConverted + Invoking("VALTORB") + kCompiled,
                     Ran("bin/VALTORB"),
                     0,
                     kAfterCompile},
        SequenceCase{"BigVersionRun",
                     {"GAME", "+B", "/R"},
                     kAllTools,
                     kConverted + Invoking("VALTORB") + kCompiled + Invoking("MIRRAB"),
                     Ran("bin/VALTORB") + Ran("bin/MIRRAB"),
                     0,
                     kAfterCompile},
        // Generate turned on after Test turns Test off again.
        SequenceCase{"GenerateAfterTest",
                     {"GAME", "+T", "/G"},
                     kSmallTools,
                     kConverted + Invoking("VALTOR") + kCompiled,
                     Ran("bin/VALTOR"),
                     0,
                     kAfterCompile},

        // A compiler that fails keeps every file and the runner away.
        SequenceCase{"CompilerExitsWith1",
                     {"GAME", "/R"},
                     {{"bin/VALTOR", kFail}, {"bin/MIRRA", kOk}},
                     kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                     Ran("bin/VALTOR"),
                     3,
                     kAllOutputs},
        SequenceCase{"CompilerExitsWith255",
                     {"GAME", "/G"},
                     {{"bin/VALTOR", "exit 255"}},
                     kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                     Ran("bin/VALTOR"),
                     3,
                     kAllOutputs},
        SequenceCase{"CompilerKilledBySignal",
                     {"GAME", "/R"},
                     {{"bin/VALTOR", "kill -KILL $$"}, {"bin/MIRRA", kOk}},
                     kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                     Ran("bin/VALTOR"),
                     3,
                     kAllOutputs},
        // Ctrl-Break ends the child; korvel itself ignores it only while it waits.
        SequenceCase{"CompilerEndedByCtrlBreak",
                     {"GAME", "/R"},
                     {{"bin/VALTOR", "kill -INT $$; exit 0"}, {"bin/MIRRA", kOk}},
                     kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                     Ran("bin/VALTOR"),
                     3,
                     kAllOutputs},
        SequenceCase{"BigCompilerFails",
                     {"GAME", "+B", "/R"},
                     {{"bin/VALTOR", kOk}, {"bin/VALTORB", "exit 2"}, {"bin/MIRRAB", kOk}},
                     kConverted + Invoking("VALTORB") + Unsuccessful("VALTORB"),
                     Ran("bin/VALTORB"),
                     3,
                     kAllOutputs},

        // A runner that fails: the compile has been done and cleaned up.
        SequenceCase{
            "RunnerExitsWith1",
            {"GAME", "/R"},
            {{"bin/VALTOR", kOk}, {"bin/MIRRA", kFail}},
            kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA") + Unsuccessful("MIRRA"),
            Ran("bin/VALTOR") + Ran("bin/MIRRA"),
            3,
            kAfterCompile},
        SequenceCase{
            "RunnerKilledBySignal",
            {"GAME", "/R"},
            {{"bin/VALTOR", kOk}, {"bin/MIRRA", "kill -TERM $$"}},
            kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA") + Unsuccessful("MIRRA"),
            Ran("bin/VALTOR") + Ran("bin/MIRRA"),
            3,
            kAfterCompile},
        SequenceCase{"BigRunnerFails",
                     {"GAME", "+B", "/R"},
                     {{"bin/VALTORB", kOk}, {"bin/MIRRAB", "exit 3"}, {"bin/MIRRA", kOk}},
                     kConverted + Invoking("VALTORB") + kCompiled + Invoking("MIRRAB") +
                         Unsuccessful("MIRRAB"),
                     Ran("bin/VALTORB") + Ran("bin/MIRRAB"),
                     3,
                     kAfterCompile},

        // Programs that cannot be started.
        SequenceCase{"NoCompilerAnywhere",
                     {"GAME", "/R"},
                     {{"bin/MIRRA", kOk}},
                     kConverted + Invoking("VALTOR") + Unable("VALTOR"),
                     "",
                     3,
                     kAllOutputs},
        SequenceCase{
            "NoRunnerAnywhere",
            {"GAME", "/R"},
            {{"bin/VALTOR", kOk}},
            kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA") + Unable("MIRRA"),
            Ran("bin/VALTOR"),
            3,
            kAfterCompile},
        SequenceCase{"NoBigCompiler",
                     {"GAME", "+B", "/G"},
                     kSmallTools,
                     kConverted + Invoking("VALTORB") + Unable("VALTORB"),
                     "",
                     3,
                     kAllOutputs},

        // Nothing asked for, or switched off again: nothing started, nothing said.
        SequenceCase{
            "NeitherGenerateNorRun", {"GAME"}, kSmallTools, kConverted, "", 0, kAllOutputs},
        SequenceCase{"GenerateToggledTwice",
                     {"GAME", "/G", "/G"},
                     kSmallTools,
                     kConverted,
                     "",
                     0,
                     kAllOutputs},
        SequenceCase{"GenerateOffTurnsRunOff",
                     {"GAME", "/R", "-G"},
                     kSmallTools,
                     kConverted,
                     "",
                     0,
                     kAllOutputs},
        SequenceCase{"TestTurnsGenerateAndRunOff",
                     {"GAME", "/G", "/R", "+T"},
                     kSmallTools,
                     "6 labels verified\n",
                     "",
                     0,
                     {"GAME.QND"}},
        SequenceCase{"TestOnCommandLineAfterEnvironment",
                     {"GAME", "+T"},
                     kSmallTools,
                     "6 labels verified\n",
                     "",
                     0,
                     {"GAME.QND"},
                     {{"KORVEL", "/G /R"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolsSequenceWhole, KorvelsLinesComeBeforeTheChildrensOutput) {
  // stdout is one pipe for korvel and its children: korvel must have written
  // its own lines before a child adds to the pipe.
  ToolRun run;
  run.files = {{"GAME.QND", kGame}};
  run.tools = {{"bin/VALTOR", "printf 'compiling %s\\n' \"$1\"; exit 0"},
               {"bin/MIRRA", "printf 'playing %s\\n' \"$1\"; exit 0"}};
  run.args = {"GAME", "/R"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(SameBytes("output",
                        kBanner + kNumbering + Invoking("VALTOR") + "compiling GAME\n" + kCompiled +
                            Invoking("MIRRA") + "playing GAME\n",
                        r.outcome.out));
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
}

// A caller that ignores SIGCHLD (a shell's `trap '' CHLD`, some CI agents)
// passes that on: korvel still waits for each program and judges it.
TEST(ToolsSequenceWhole, ChildExitsJudgedWhenTheCallerIgnoresThem) {
  const struct {
    Scripts tools;
    std::string tail;
    std::string log;
    int status;
  } kCases[] = {
      {kSmallTools, kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA"),
       Ran("bin/VALTOR") + Ran("bin/MIRRA"), 0},
      {{{"bin/VALTOR", kFail}, {"bin/MIRRA", kOk}},
       kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
       Ran("bin/VALTOR"),
       3},
  };
  for (const auto& c : kCases) {
    ToolRun run;
    run.files = {{"GAME.QND", kGame}};
    run.tools = c.tools;
    run.args = {"GAME", "/R"};
    run.ignored = {SIGCHLD};
    const ToolResult r = RunWithTools(run);
    EXPECT_TRUE(SameBytes("output after the output-pass heading", c.tail,
                          AfterOutputHeading(r.outcome.out)));
    EXPECT_TRUE(SameBytes("tools.log", c.log, r.log));
    EXPECT_TRUE(ExitedWith(r.outcome.status, c.status));
  }
}

TEST(ToolsSequenceWhole, CompilerFindsTheFinishedOutputAndRunnerFindsItCleanedUp) {
  // The output files as a run without follow-up leaves them.
  ToolRun plain;
  plain.files = {{"GAME.QND", kGame}};
  plain.args = {"GAME"};
  const ToolResult reference = RunWithTools(plain);
  ASSERT_TRUE(ExitedWith(reference.outcome.status, 0));

  // The compiler copies what it finds (korvel deletes three of them later);
  // the runner lists what is left. Both show the environment they got.
  ToolRun run;
  run.files = {{"GAME.QND", kGame}, {"seen", Directory()}};
  run.tools = {{"bin/VALTOR",
                "for f in GAME.*; do /bin/cat \"$f\" >\"seen/$f\"; done\n"
                "echo \"VALTOR mark=$QUENDAR_MARK\" >>tools.log"},
               {"bin/MIRRA", "echo \"MIRRA mark=$QUENDAR_MARK finds\" GAME.* >>tools.log"}};
  run.args = {"GAME", "/R"};
  run.env = {{"QUENDAR_MARK", "m1"}};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  EXPECT_TRUE(SameBytes("tools.log",
                        Ran("bin/VALTOR") + "VALTOR mark=m1\n" + Ran("bin/MIRRA") +
                            "MIRRA mark=m1 finds GAME.INS GAME.QND GAME.TTL\n",
                        r.log));
  FileMap seen;
  for (const auto& [name, bytes] : r.outcome.files) {
    if (name.starts_with("seen/")) seen[name.substr(5)] = bytes;
  }
  FileMap expected = reference.outcome.files;
  EXPECT_EQ(6u, expected.size());  // the source and the five output files
  EXPECT_TRUE(SameFiles(expected, seen));
}

TEST(ToolsOnTerminal, ChildGetsTheTerminalAfterKorvelsLinesInItsNormalMode) {
  // On a terminal korvel writes the screen itself, buffered, and keeps the
  // keyboard in a raw mode for the run; the runner is an interactive game, so
  // a child must see korvel's lines first and find the terminal as the user
  // left it.
  const std::string modes =
      "set -- $(/bin/stty -a)\n"
      "for w; do case $w in icanon|-icanon|echo|-echo) printf '%s ' \"$w\" >>tools.log;; "
      "esac; done\n"
      "echo >>tools.log\n";
  Sandbox shed({{"bin/VALTOR", StandIn("VALTOR", "printf 'compiling %s\\n' \"$1\"\n" + modes)},
                {"bin/MIRRA", StandIn("MIRRA", "printf 'playing %s\\n' \"$1\"\n" + modes)}});
  MakeExecutable(shed.PathOf("bin/VALTOR"));
  MakeExecutable(shed.PathOf("bin/MIRRA"));
  PtySession session({{{"GAME.QND", kGame}}, {"GAME", "/R"}, {{"PATH", shed.PathOf("bin")}}});
  EXPECT_TRUE(ExitedWith(session.WaitExit(), 0));
  const std::string& out = session.output();
  const std::size_t invoking = out.find("Invoking VALTOR...");
  const std::size_t compiling = out.find("compiling GAME");
  const std::size_t compiled = out.find("GAME Compiled successfully");
  const std::size_t running = out.find("Invoking MIRRA...");
  const std::size_t playing = out.find("playing GAME");
  EXPECT_TRUE(invoking < compiling && compiling < compiled && compiled < running &&
              running < playing && playing != std::string::npos)
      << Escape(out);
  const FileMap files = session.sandbox().RegularFiles();
  EXPECT_TRUE(SameBytes("tools.log", "VALTOR 1:GAME\nicanon echo \nMIRRA 1:GAME\nicanon echo \n",
                        files.count("tools.log") ? files.at("tools.log") : ""));
  EXPECT_EQ("", session.ModeDifference());
}

// Ended by an ending signal while the compiler runs, korvel tells the
// compiler to stop (SIGHUP for a hang-up, SIGTERM for any other) and waits
// for it to finish before it goes itself: the stand-in takes a moment to
// tidy up, and has done so when korvel is gone. The stand-in leaves the
// terminal in a mode of its own; korvel puts back the one it found.
class ToolsSignalled : public ::testing::TestWithParam<int> {};

TEST_P(ToolsSignalled, CompilerGetsTheSignalAndIsWaitedFor) {
  Sandbox shed(Files{{"bin/VALTOR", ""}});
  const std::string marks = shed.PathOf("");
  std::ofstream(shed.PathOf("bin/VALTOR")) << "#!/bin/sh\n"
                                              "trap '/bin/sleep 0.3; echo tidied >\"" +
                                                  marks +
                                                  "tidied\"; exit 7' TERM HUP\n"
                                                  "echo >\"" +
                                                  marks +
                                                  "started\"\n"
                                                  "/bin/stty -icanon -echo\n"
                                                  "while :; do /bin/sleep 0.05; done\n";
  MakeExecutable(shed.PathOf("bin/VALTOR"));
  PtySession session({{{"GAME.QND", kGame}}, {"GAME", "/G"}, {{"PATH", shed.PathOf("bin")}}});
  for (int wait = 0; wait < 500 && !fs::exists(marks + "started"); ++wait) {
    session.ReadUntil("\x01 never", 10ms);
  }
  ASSERT_TRUE(fs::exists(marks + "started")) << Escape(session.output());
  session.Signal(GetParam());
  const ExitStatus status = session.WaitExit();
  EXPECT_EQ(status.signal, GetParam()) << status.Describe();
  EXPECT_TRUE(fs::exists(marks + "tidied")) << "korvel did not wait for the compiler";
  EXPECT_EQ("", session.ModeDifference());
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolsSignalled,
                         ::testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGALRM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return e2e::SignalName(info.param);
                         });

// ---- Finding the program ------------------------------------------------------------------

struct SearchCase {
  const char* name;
  Scripts tools;      // executable stand-ins, all succeeding
  Files plain;        // files and directories that must not be taken
  std::string path;   // PATH
  std::string taken;  // the stand-in that runs, or "" when none is found
  std::vector<std::string> args = {"GAME", "/G"};
};
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ToolsSearch, TakesTheFirstExecutableByTheNameRules) {
  const SearchCase& c = GetParam();
  ToolRun run;
  run.files = c.plain;
  run.files["GAME.QND"] = kGame;
  run.tools = c.tools;
  run.path = c.path;
  run.args = c.args;
  const ToolResult r = RunWithTools(run);
  const bool runs = c.args.back() == "/R";
  if (c.taken.empty()) {
    EXPECT_TRUE(SameBytes("output after the output-pass heading",
                          kConverted + Invoking("VALTOR") + Unable("VALTOR"),
                          AfterOutputHeading(r.outcome.out)));
    EXPECT_TRUE(SameBytes("tools.log", "", r.log));
    EXPECT_TRUE(ExitedWith(r.outcome.status, 3));
  } else {
    EXPECT_TRUE(
        SameBytes("output after the output-pass heading",
                  kConverted + Invoking("VALTOR") + kCompiled + (runs ? Invoking("MIRRA") : ""),
                  AfterOutputHeading(r.outcome.out)));
    EXPECT_TRUE(SameBytes("tools.log", c.taken, r.log));
    EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  }
}

// Text that would log itself if it were ever run, though it has no execute bit.
const std::string kNotExecutable = StandIn("not-executable", kOk);

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsSearch,
    ::testing::Values(
        SearchCase{"CurrentDirectoryBeforePath",
                   {{"VALTOR", kOk}, {"bin/VALTOR", kOk}},
                   {},
                   "@/bin",
                   Ran("VALTOR")},
        SearchCase{"PathEntriesInOrder",
                   {{"bin1/VALTOR", kOk}, {"bin2/VALTOR", kOk}},
                   {},
                   "@/bin1:@/bin2",
                   Ran("bin1/VALTOR")},
        SearchCase{"MissingPathEntrySkipped",
                   {{"bin2/VALTOR", kOk}},
                   {},
                   "@/gone:@/bin2",
                   Ran("bin2/VALTOR")},
        SearchCase{"ComExtension", {{"bin/VALTOR.COM", kOk}}, {}, "@/bin", Ran("bin/VALTOR.COM")},
        SearchCase{"ExeExtensionInSmallLetters",
                   {{"bin/valtor.exe", kOk}},
                   {},
                   "@/bin",
                   Ran("bin/valtor.exe")},
        SearchCase{"NameInMixedCase", {{"bin/Valtor", kOk}}, {}, "@/bin", Ran("bin/Valtor")},
        // Of several names that match with letter case ignored, the first
        // executable one in byte order.
        SearchCase{"CaseMatchesInByteOrder",
                   {{"bin/valtor", kOk}, {"bin/Valtor", kOk}},
                   {},
                   "@/bin",
                   Ran("bin/Valtor")},
        SearchCase{"CaseMatchWithoutExecuteBitPassedOver",
                   {{"bin/valtor", kOk}},
                   {{"bin/Valtor", kNotExecutable}},
                   "@/bin",
                   Ran("bin/valtor")},
        SearchCase{"BareNameBeforeComBeforeExe",
                   {{"bin/VALTOR.EXE", kOk}, {"bin/VALTOR.COM", kOk}, {"bin/VALTOR", kOk}},
                   {},
                   "@/bin",
                   Ran("bin/VALTOR")},
        SearchCase{"ComBeforeExe",
                   {{"bin/VALTOR.EXE", kOk}, {"bin/valtor.com", kOk}},
                   {},
                   "@/bin",
                   Ran("bin/valtor.com")},
        // Each directory is searched under all three names before the next.
        SearchCase{"DirectoryOrderBeforeExtensionOrder",
                   {{"VALTOR.EXE", kOk}, {"bin/VALTOR", kOk}},
                   {},
                   "@/bin",
                   Ran("VALTOR.EXE")},
        SearchCase{"NoExecuteBitIsPassedOver",
                   {{"bin2/VALTOR", kOk}},
                   {{"VALTOR", kNotExecutable}, {"bin1/VALTOR", kNotExecutable}},
                   "@/bin1:@/bin2",
                   Ran("bin2/VALTOR")},
        SearchCase{"OnlyFilesWithoutExecuteBit",
                   {},
                   {{"VALTOR", kNotExecutable}, {"bin/VALTOR.COM", kNotExecutable}},
                   "@/bin",
                   ""},
        SearchCase{"DirectoryIsPassedOver",
                   {{"bin2/VALTOR", kOk}},
                   {{"VALTOR", Directory()}, {"bin1/VALTOR.COM", Directory()}},
                   "@/bin1:@/bin2",
                   Ran("bin2/VALTOR")},
        SearchCase{"OtherExtensionsNotTried",
                   {{"bin/VALTOR.BAT", kOk}, {"bin/VALTOR.SH", kOk}, {"bin/VALTORX", kOk}},
                   {},
                   "@/bin",
                   ""},
        SearchCase{"RunnerByTheSameRules",
                   {{"mirra.com", kOk}, {"bin/VALTOR", kOk}, {"bin/MIRRA", kOk}},
                   {},
                   "@/bin",
                   Ran("bin/VALTOR") + Ran("mirra.com"),
                   {"GAME", "/R"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An executable file that the system cannot load is "not loadable", not a
// program that failed: korvel must not fall back to a shell either (which
// would run the empty file as a script that succeeds).
struct UnloadableCase {
  const char* name;
  std::string text;
};
void PrintTo(const UnloadableCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsUnloadable : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(ToolsUnloadable, IsReportedAsNotInvoked) {
  ToolRun run;
  run.files = {{"GAME.QND", kGame}};
  run.executables = {{"bin/VALTOR", GetParam().text}};
  run.tools = {{"bin/MIRRA", kOk}};
  run.args = {"GAME", "/R"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(SameBytes("output after the output-pass heading",
                        kConverted + Invoking("VALTOR") + Unable("VALTOR"),
                        AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("tools.log", "", r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, 3));
  EXPECT_EQ(Join(kAllOutputs), Join(r.left));
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolsUnloadable,
                         ::testing::Values(UnloadableCase{"EmptyFile", ""},
                                           UnloadableCase{"MissingInterpreter",
                                                          "#!/nonexistent/sh\nexit 0\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DOS program found by the name rules cannot run here, and the line that
// says so is followed by a hint to DOSBox. On POSIX any MZ file counts; on
// Windows only one that is no Windows (PE) program: a PE file that does not
// start is merely unloadable.
std::string MzFile(bool portable) {
  std::string bytes(0x80, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  if (portable) {
    bytes[0x3c] = 0x40;  // where the PE header begins
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  }
  return bytes;
}

struct DosProgramCase {
  const char* name;
  std::string file;
  std::string bytes;
  bool hint;
};
void PrintTo(const DosProgramCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsDosProgram : public ::testing::TestWithParam<DosProgramCase> {};

TEST_P(ToolsDosProgram, UnableToInvokeWithAHintToDosBox) {
  const DosProgramCase& c = GetParam();
  ToolRun run;
  run.files = {{"GAME.QND", kGame}};
  run.executables = {{"bin/" + c.file, c.bytes}};
  run.tools = {{"bin/MIRRA", kOk}};
  run.args = {"GAME", "/R"};
  const ToolResult r = RunWithTools(run);
  // Windows names the file as it was looked for; letter case is its business.
  const std::string shown = kWindowsPrograms ? "VALTOR.EXE" : c.file;
  EXPECT_TRUE(
      SameBytes("output after the output-pass heading",
                kConverted + Invoking("VALTOR") + Unable("VALTOR") + (c.hint ? DosHint(shown) : ""),
                AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("tools.log", "", r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, 3));
  EXPECT_EQ(Join(kAllOutputs), Join(r.left));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsDosProgram,
    ::testing::Values(DosProgramCase{"DosExe", "VALTOR.EXE", MzFile(false), true},
                      DosProgramCase{"DosExeInSmallLetters", "valtor.exe", MzFile(false), true},
                      DosProgramCase{"BrokenWindowsExe", "VALTOR.EXE", MzFile(true),
                                     !kWindowsPrograms},
                      DosProgramCase{"NoMzHeader", "VALTOR.EXE", "not a program\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Batch files on Windows ------------------------------------------------------------------
//
// After NAME, NAME.COM and NAME.EXE, each folder is searched for NAME.BAT and
// NAME.CMD, which are run through cmd.exe; the exit code is the status. The
// name given to them can hold only characters that cmd.exe takes as they are.

// A batch file that logs as the stand-ins do and ends with `code`.
std::string Batch(const std::string& tag, int code) {
  return "@echo off\r\n>>tools.log echo " + tag + " 1:%~1\r\nexit /b " + std::to_string(code) +
         "\r\n";
}

struct BatchCase {
  const char* name;
  Scripts tools;        // stand-in programs
  Scripts executables;  // batch files, as they are
  std::string tail;
  std::string log;
  int status;
  Names left = kAfterCompile;
  std::vector<std::string> args = {"GAME", "/R"};
  Files files = {{"GAME.QND", kGame}};
};
void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsBatch : public ::testing::TestWithParam<BatchCase> {
 protected:
  void SetUp() override {
    if (!kWindowsPrograms) GTEST_SKIP() << "for the Windows programs only";
  }
};

TEST_P(ToolsBatch, RunsThroughCmdWhenTheNameIsSafe) {
  const BatchCase& c = GetParam();
  ToolRun run;
  run.files = c.files;
  run.tools = c.tools;
  run.executables = c.executables;
  run.args = c.args;
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(
      SameBytes("output after the output-pass heading", c.tail, AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("tools.log", c.log, UndoDosLineEnds(r.log)));
  EXPECT_TRUE(ExitedWith(r.outcome.status, c.status));
  EXPECT_EQ(Join(c.left), Join(r.left));
  EXPECT_EQ("", r.outcome.err);
}

const std::string kCompiledAndRunning =
    kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA");

// A game whose name cmd.exe would act on, a batch compiler that must not
// start, and the batch files that `&` would start after it.
Files GameNamed(const std::string& name) {
  return {{name + ".QND", kGame}};
}
std::string Refused(const std::string& file, const std::string& name) {
  return kConverted + Invoking("VALTOR") + "Unable to invoke " + file + " for " + name +
         ": a batch file is started only for a name of letters, digits and _ - ~ $ # @\n";
}
Names OutputsOf(const std::string& name) {
  return {name + ".CMD", name + ".DAT", name + ".INS", name + ".MSG", name + ".QND", name + ".TTL"};
}
const Scripts kTraps = {{"bin/VALTOR.BAT", Batch("VALTOR.BAT", 0)},
                        {"B.BAT", Batch("trap B.BAT", 0)},
                        {"bin/B.CMD", Batch("trap B.CMD", 0)},
                        {"bin/MIRRA.BAT", Batch("MIRRA.BAT", 0)}};

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsBatch,
    ::testing::Values(
        BatchCase{
            "BatAndCmdSucceed",
            {},
            {{"bin/VALTOR.BAT", Batch("VALTOR.BAT", 0)}, {"bin/MIRRA.CMD", Batch("MIRRA.CMD", 0)}},
            kCompiledAndRunning,
            Ran("VALTOR.BAT") + Ran("MIRRA.CMD"),
            0},
        BatchCase{
            "BatchCompilerFails",
            {},
            {{"bin/VALTOR.BAT", Batch("VALTOR.BAT", 1)}, {"bin/MIRRA.BAT", Batch("MIRRA.BAT", 0)}},
            kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
            Ran("VALTOR.BAT"),
            3,
            kAllOutputs},
        BatchCase{
            "BatchRunnerFailsWith7",
            {},
            {{"bin/VALTOR.CMD", Batch("VALTOR.CMD", 0)}, {"bin/MIRRA.BAT", Batch("MIRRA.BAT", 7)}},
            kCompiledAndRunning + Unsuccessful("MIRRA"),
            Ran("VALTOR.CMD") + Ran("MIRRA.BAT"),
            3},
        // The search order: in each folder the programs before the batch files,
        // .BAT before .CMD; the folders in their order before all that.
        BatchCase{
            "ExeBeforeBat",
            {{"bin/VALTOR.EXE", kOk}, {"bin/MIRRA.COM", kOk}},
            {{"bin/VALTOR.BAT", Batch("VALTOR.BAT", 1)}, {"bin/MIRRA.BAT", Batch("MIRRA.BAT", 1)}},
            kCompiledAndRunning,
            Ran("bin/VALTOR.EXE") + Ran("bin/MIRRA.COM"),
            0},
        BatchCase{"BatBeforeCmd",
                  {},
                  {{"bin/VALTOR.CMD", Batch("VALTOR.CMD", 1)},
                   {"bin/VALTOR.BAT", Batch("VALTOR.BAT", 0)},
                   {"bin/MIRRA.CMD", Batch("MIRRA.CMD", 0)}},
                  kCompiledAndRunning,
                  Ran("VALTOR.BAT") + Ran("MIRRA.CMD"),
                  0},
        BatchCase{"CurrentFolderBatBeforePathExe",
                  {{"bin/VALTOR.EXE", kOk}, {"bin/MIRRA.EXE", kOk}},
                  {{"VALTOR.BAT", Batch("VALTOR.BAT", 0)}},
                  kCompiledAndRunning,
                  Ran("VALTOR.BAT") + Ran("bin/MIRRA.EXE"),
                  0},
        // Characters that cmd.exe gives no meaning reach the batch file as they are.
        BatchCase{"SafeCharacters",
                  {},
                  kTraps,
                  kConverted + Invoking("VALTOR") +
                      "A~$#@_1 Compiled successfully; deleting intermediate files...\n" +
                      Invoking("MIRRA"),
                  Ran("VALTOR.BAT", "A~$#@_1") + Ran("MIRRA.BAT", "A~$#@_1"),
                  0,
                  {"A~$#@_1.INS", "A~$#@_1.QND", "A~$#@_1.TTL"},
                  {"A~$#@_1", "/R"},
                  GameNamed("A~$#@_1")},
        // Others start nothing at all: not the batch file, not what they would chain to.
        BatchCase{"AmpersandStartsNothing",
                  {},
                  kTraps,
                  Refused("VALTOR.BAT", "A&B"),
                  "",
                  3,
                  OutputsOf("A&B"),
                  {"A&B", "/R"},
                  GameNamed("A&B")},
        BatchCase{"PercentStartsNothing",
                  {},
                  kTraps,
                  Refused("VALTOR.BAT", "%OS%B"),
                  "",
                  3,
                  OutputsOf("%OS%B"),
                  {"%OS%B", "/R"},
                  GameNamed("%OS%B")}),
    [](const auto& info) { return std::string(info.param.name); });

// The DOSBox wrappers of dosbox/ as Windows runs them (the real DOSBox is in
// tests/dosbox): their reasons, and with a stand-in emulator the DOS batch
// that they give DOSBox and the errorlevel that they pass back.
struct WrapperCase {
  const char* name;
  Env env;
  std::string tail;
  std::string err;
  int status;
  Names left;
};
void PrintTo(const WrapperCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsDosBoxWrappers : public ::testing::TestWithParam<WrapperCase> {
 protected:
  void SetUp() override {
    if (!kWindowsPrograms) GTEST_SKIP() << "for the Windows programs only";
  }
};

// Stands in for DOSBox: the DOS batch it is given becomes the DOS program's
// output, and the errorlevel is FAKEBOX_LEVEL.
constexpr const char* kFakeBox =
    "@echo off\r\n"
    "type \"%~dp2QUENDAR.BAT\" >\"%~dp2OUTPUT.TXT\"\r\n"
    ">\"%~dp2STATUS.TXT\" echo %FAKEBOX_LEVEL%\r\n";

TEST_P(ToolsDosBoxWrappers, ReasonsAndErrorlevels) {
  const WrapperCase& c = GetParam();
  ToolRun run;
  run.files = {{"GAME.QND", kGame}, {"dos/VALTOR.COM", "stand-in"}, {"dos/MIRRA.COM", "stand-in"}};
  // As the Windows zip has them: the batch files alone, without the shell
  // scripts, which Windows would find first under the bare names.
  run.executables = {{"fakebox.bat", kFakeBox}};
  for (const char* file : {"VALTOR.BAT", "MIRRA.BAT", "quendar-dos.bat"}) {
    std::ifstream in(std::string(DOSBOX_WRAPPERS) + "/" + file, std::ios::binary);
    run.executables[std::string("dosbox/") + file].assign(std::istreambuf_iterator<char>(in), {});
  }
  run.path = "@/dosbox";
  run.env = c.env;
  run.args = {"GAME", "/R"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(
      SameBytes("output after the output-pass heading", c.tail, AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("standard error", c.err, r.outcome.err));
  EXPECT_TRUE(ExitedWith(r.outcome.status, c.status));
  Names left = c.left;
  left.insert({"dos/MIRRA.COM", "dos/VALTOR.COM"});
  EXPECT_EQ(Join(left), Join(r.left));
}

const std::string kDosBatchEnd =
    "if errorlevel 1 goto failed\n"
    "echo 0 > E:\\STATUS.TXT\n"
    "goto end\n"
    ":failed\n"
    "echo 1 > E:\\STATUS.TXT\n"
    ":end\n"
    "exit\n";

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsDosBoxWrappers,
    ::testing::Values(
        WrapperCase{"CompilesAndRuns",
                    {{"QUENDAR_DOS", "Z:@/dos"},
                     {"QUENDAR_DOSBOX", "Z:@/fakebox.bat"},
                     {"FAKEBOX_LEVEL", "0"}},
                    kConverted + Invoking("VALTOR") +
                        "@echo off\ncall D:\\VALTOR GAME > E:\\OUTPUT.TXT\n" + kDosBatchEnd +
                        kCompiled + Invoking("MIRRA") + "@echo off\ncall D:\\MIRRA GAME\n" +
                        kDosBatchEnd,
                    "",
                    0,
                    kAfterCompile},
        WrapperCase{"ErrorlevelPassedBack",
                    {{"QUENDAR_DOS", "Z:@/dos"},
                     {"QUENDAR_DOSBOX", "Z:@/fakebox.bat"},
                     {"FAKEBOX_LEVEL", "1"}},
                    kConverted + Invoking("VALTOR") +
                        "@echo off\ncall D:\\VALTOR GAME > E:\\OUTPUT.TXT\n" + kDosBatchEnd +
                        Unsuccessful("VALTOR"),
                    "",
                    3,
                    kAllOutputs},
        WrapperCase{
            "NoQuendarDos",
            {},
            kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
            "VALTOR: QUENDAR_DOS is not set: set it to the folder that holds the toolkit's DOS "
            "programs\n",
            3,
            kAllOutputs},
        WrapperCase{"NoEmulator",
                    {{"QUENDAR_DOS", "Z:@/dos"}, {"QUENDAR_DOSBOX", "nobox"}},
                    kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                    "VALTOR: no emulator nobox: install DOSBox, or name it in QUENDAR_DOSBOX\n",
                    3,
                    kAllOutputs},
        WrapperCase{"NoProgram",
                    {{"QUENDAR_DOS", "."}, {"QUENDAR_DOSBOX", "Z:@/fakebox.bat"}},
                    kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                    "VALTOR: no VALTOR.COM, VALTOR.EXE or VALTOR.BAT in .\n",
                    3,
                    kAllOutputs},
        // A reason shows the variable as it is, an & in a folder's name
        // included, and never runs what follows it.
        WrapperCase{"ReasonWithAmpersandFolder",
                    {{"QUENDAR_DOS", "Tom & echo RAN"}},
                    kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                    "VALTOR: QUENDAR_DOS names no folder: Tom & echo RAN\n",
                    3,
                    kAllOutputs},
        WrapperCase{"ReasonWithAmpersandEmulator",
                    {{"QUENDAR_DOS", "."}, {"QUENDAR_DOSBOX", "nobox & echo RAN"}},
                    kConverted + Invoking("VALTOR") + Unsuccessful("VALTOR"),
                    "VALTOR: no emulator nobox & echo RAN: install DOSBox, or name it in "
                    "QUENDAR_DOSBOX\n",
                    3,
                    kAllOutputs}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Diagnostics decide whether anything is started -------------------------------------------

struct DiagnosticsCase {
  const char* name;
  std::string source;
  std::vector<std::string> args;
  std::string ending;  // how the output ends
  std::string log;
  int status;
  Names left;
};
void PrintTo(const DiagnosticsCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsAfterDiagnostics : public ::testing::TestWithParam<DiagnosticsCase> {};

TEST_P(ToolsAfterDiagnostics, ErrorsStopTheCompilerWarningsDoNot) {
  const DiagnosticsCase& c = GetParam();
  ToolRun run;
  run.files = {{"GAME.QND", c.source}};
  run.tools = kAllTools;
  run.args = c.args;
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(r.outcome.out.ends_with(c.ending)) << "expected the output to end with\n"
                                                 << Escape(c.ending) << "\ngot\n"
                                                 << Escape(r.outcome.out);
  EXPECT_EQ(std::string::npos, r.outcome.out.find("Invoking"))
      << "nothing is started after an Error:\n"
      << Escape(r.outcome.out);
  if (c.status == 0) {
    EXPECT_NE(std::string::npos, r.outcome.out.find("Warning: ")) << Escape(r.outcome.out);
  }
  EXPECT_TRUE(SameBytes("tools.log", c.log, r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, c.status));
  EXPECT_EQ(Join(c.left), Join(r.left));
}

// The game with `lines` put in after the line `after`.
std::string GameWith(const std::string& after, const std::string& lines) {
  std::string game = kGame;
  return game.insert(game.find(after + "\n") + after.size() + 1, lines);
}

const std::string kAborted = "1 label not converted\n\nError(s) found, VALTOR aborted.\n";

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsAfterDiagnostics,
    ::testing::Values(
        // An Error in the output pass, and one in the scanning pass.
        DiagnosticsCase{"UndefinedLabel",
                        GameWith("GOTO [Cellar]", "GOTO [Nowhere]\n"),
                        {"GAME", "/G"},
                        kAborted,
                        "",
                        2,
                        kAllOutputs},
        DiagnosticsCase{"RedefinedLabel",
                        GameWith("END_ROOM", "ROOM [Cellar]\nEND_ROOM\n"),
                        {"GAME", "/G"},
                        kAborted,
                        "",
                        2,
                        kAllOutputs},
        // The compiler's name stands in the message when only Run was asked for.
        DiagnosticsCase{"RunOnly",
                        GameWith("GOTO [Cellar]", "GOTO [Nowhere]\n"),
                        {"GAME", "/R"},
                        kAborted,
                        "",
                        2,
                        kAllOutputs},
        DiagnosticsCase{"BigVersion",
                        GameWith("GOTO [Cellar]", "GOTO [Nowhere]\n"),
                        {"GAME", "+B", "/R"},
                        "1 label not converted\n\nError(s) found, VALTORB aborted.\n",
                        "",
                        2,
                        kAllOutputs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolsAfterWarnings, WarningsAloneDoNotStopTheCompiler) {
  // Test refused inside the source, and a room that is never used.
  ToolRun run;
  run.files = {{"GAME.QND", std::string("#OPTIONS +T\nROOM [Attic]\nEND_ROOM\n") + kGame}};
  run.tools = kSmallTools;
  run.args = {"GAME", "/G"};
  const ToolResult r = RunWithTools(run);
  const std::string& out = r.outcome.out;
  EXPECT_NE(std::string::npos, out.find("(Option ignored)")) << Escape(out);
  EXPECT_NE(std::string::npos, out.find("Warning: label(s) defined but not referenced:"))
      << Escape(out);
  EXPECT_EQ(std::string::npos, out.find("Error")) << Escape(out);
  EXPECT_TRUE(out.ends_with("\n" + Invoking("VALTOR") + kCompiled)) << Escape(out);
  EXPECT_TRUE(SameBytes("tools.log", Ran("bin/VALTOR"), r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  EXPECT_EQ(Join(kAfterCompile), Join(r.left));
}

// ---- The argument, the working directory, the files deleted ------------------------------------

struct PlaceCase {
  const char* name;
  std::string arg;       // the source as given on the command line
  Files files;           // the source, and files that must stay as they are
  std::string argument;  // what the programs get
  Names left;
};
void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolsSourcePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ToolsSourcePlace, ProgramsGetTheBareNameInTheCurrentDirectory) {
  const PlaceCase& c = GetParam();
  ToolRun run;
  run.files = c.files;
  run.tools = {{"bin/VALTOR", "echo \"in $(pwd -P)\" >>tools.log"},
               {"bin/MIRRA", "echo \"in $(pwd -P)\" >>tools.log"}};
  run.args = {c.arg, "/R"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(SameBytes(
      "tools.log",
      Ran("bin/VALTOR", c.argument) + "in <case>\n" + Ran("bin/MIRRA", c.argument) + "in <case>\n",
      r.log));
  EXPECT_TRUE(r.outcome.out.ends_with(Invoking("VALTOR") + c.argument +
                                      " Compiled successfully; deleting intermediate files...\n" +
                                      Invoking("MIRRA")))
      << Escape(r.outcome.out);
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  EXPECT_EQ(Join(c.left), Join(r.left));
  // The source, and the files of the same names in the current directory, stay as they were.
  for (const auto& [name, entry] : c.files) {
    EXPECT_EQ(entry.data, r.outcome.files.count(name) ? r.outcome.files.at(name) : "<gone>")
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolsSourcePlace,
                         ::testing::Values(
                             // The intermediate files deleted are those beside the source, not the
                             // ones of the same name in the current directory.
                             PlaceCase{"DosPathToSubdirectory",
                                       "WORK\\GAME.QND",
                                       {{"work/GAME.QND", kGame},
                                        {"GAME.DAT", "other DAT\r\n"},
                                        {"GAME.CMD", "other CMD\r\n"},
                                        {"GAME.MSG", "other MSG\r\n"}},
                                       "GAME",
                                       {"GAME.CMD", "GAME.DAT", "GAME.MSG", "work/GAME.INS",
                                        "work/GAME.QND", "work/GAME.TTL"}},
                             PlaceCase{"SmallLettersWithoutExtension",
                                       "work\\game",
                                       {{"work/game.qnd", kGame}},
                                       "GAME",
                                       {"work/GAME.INS", "work/GAME.TTL", "work/game.qnd"}},
                             // The name is cut to eight characters by the DOS rules.
                             PlaceCase{"LongNameCut",
                                       "adventures",
                                       {{"ADVENTUR.QND", kGame}},
                                       "ADVENTUR",
                                       {"ADVENTUR.INS", "ADVENTUR.QND", "ADVENTUR.TTL"}},
                             // Characters a shell would act on reach the program as they are.
                             PlaceCase{"ShellCharactersInName",
                                       "o'k&$x`",
                                       {{"O'K&$X`.QND", kGame}},
                                       "O'K&$X`",
                                       {"O'K&$X`.INS", "O'K&$X`.QND", "O'K&$X`.TTL"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolsDeletion, FindsOutputFilesWrittenInSmallLetters) {
  // Stale output in small letters is replaced under its own names, and the
  // deletion after the compile must find those names too.
  ToolRun run;
  run.files = {{"GAME.QND", kGame},
               {"game.dat", "stale\r\n"},
               {"game.cmd", "stale\r\n"},
               {"game.msg", "stale\r\n"}};
  run.tools = kSmallTools;
  run.args = {"GAME", "/G"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  EXPECT_EQ(Join(kAfterCompile), Join(r.left));
}

TEST(ToolsDeletion, AFileAlreadyGoneIsSkippedSilently) {
  // The compiler removes GAME.DAT itself: korvel goes on with the next files
  // and the runner, and says nothing about it.
  ToolRun run;
  run.files = {{"GAME.QND", kGame}};
  run.tools = {{"bin/VALTOR", "/bin/rm GAME.DAT"}, {"bin/MIRRA", kOk}};
  run.args = {"GAME", "/R"};
  const ToolResult r = RunWithTools(run);
  EXPECT_TRUE(SameBytes("output after the output-pass heading",
                        kConverted + Invoking("VALTOR") + kCompiled + Invoking("MIRRA"),
                        AfterOutputHeading(r.outcome.out)));
  EXPECT_TRUE(SameBytes("tools.log", Ran("bin/VALTOR") + Ran("bin/MIRRA"), r.log));
  EXPECT_TRUE(ExitedWith(r.outcome.status, 0));
  EXPECT_EQ(Join(kAfterCompile), Join(r.left));
}

}  // namespace
}  // namespace e2e
