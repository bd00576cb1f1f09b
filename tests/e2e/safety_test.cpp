// Runs that could lose what the author wrote: a source named like an output
// file, a source that ends Test mode, a console reader that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string kRoomAndCommand = "ROOM [Hall]\nEND_ROOM\nCOMMAND GET [Hall]\nEND_COMMAND\n";

struct SafetyCase {
  const char* name;
  Files files;
  std::vector<std::string> args;
  std::string out;  // after the banner
  int status;
  FileMap after;  // every regular file afterwards
  Env env = {};
};

class Safety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(Safety, NothingTheAuthorWroteIsLost) {
  const SafetyCase& row = GetParam();
  Outcome outcome = RunCase({row.files, row.args, row.env});
  EXPECT_TRUE(ExitedWith(outcome.status, row.status));
  EXPECT_TRUE(SameBytes("console", kBanner + row.out, outcome.out));
  EXPECT_TRUE(SameFiles(row.after, outcome.files));
}

const SafetyCase kSafetyCases[] = {
    // The output pass would empty the source before reading it again.
    {"source_named_like_an_output_file",
     {{"GAME.DAT", kRoomAndCommand.c_str()}},
     {"GAME.DAT"},
     "\nScanning for labels...\nGAME.DAT: 1 label defined:\n    1 room"
     "\n\nWriting output files...\n\nCan't open GAME.DAT.\n",
     1,
     {{"GAME.DAT", kRoomAndCommand}}},
    // An include that the run also writes would be read back emptied.
    {"include_named_like_an_output_file",
     {{"GAME.QND", "#INCLUDE GAME.TTL\nTITLE\nThe Hall\nEND_TITLE\n"},
      {"GAME.TTL", "ROOM [Hall]\nEND_ROOM\n"}},
     {"GAME"},
     "\nScanning for labels...\nGAME.QND: 1 label defined:\n    1 room"
     "\n\nWriting output files...\n\nCan't open GAME.TTL.\n",
     1,
     {{"GAME.QND", "#INCLUDE GAME.TTL\nTITLE\nThe Hall\nEND_TITLE\n"},
      {"GAME.TTL", "ROOM [Hall]\nEND_ROOM\n"}}},
    // Asking for the compiler from the source must not end Test mode.
    {"source_cannot_end_test_mode",
     {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\n#OPTIONS +G /R\nCOMMAND GO [Hall]\nEND_COMMAND\n"}},
     {"GAME", "+T"},
     "\nScanning for labels...\n"
     "Warning: GAME.QND     @   3 (Option ignored)    : +G\n"
     "Warning: GAME.QND     @   3 (Option ignored)    : /R\n"
     "GAME.QND: 1 label defined:\n    1 room"
     "\n\nTesting label references...\n"
     "Warning: GAME.QND     @   3 (Option ignored)    : +G\n"
     "Warning: GAME.QND     @   3 (Option ignored)    : /R\n"
     "2 labels verified\n",
     0,
     {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\n#OPTIONS +G /R\nCOMMAND GO [Hall]\nEND_COMMAND\n"}}},
    // A run that stops early publishes nothing: the last good run's outputs
    // stay as they were, never a mixture of old, partial and new files.
    {"fatal_stop_keeps_the_last_good_outputs",
     {{"GAME.QND", kRoomAndCommand + "MESSAGE [Hi]\nHello\nEND_MESSAGE\n"},
      {"GAME.DAT", "old dat\r\n"},
      {"GAME.CMD", "old cmd\r\n"},
      {"GAME.MSG", Symlink("/dev/full")}},
     {"GAME"},
     "\nScanning for labels...\nGAME.QND: 2 labels defined:\n    1 room\n    1 message"
     "\n\nWriting output files...\n"
     "Fatal:   GAME.QND     @   7 (Disk full)         : GAME.MSG\n",
     26,
     {{"GAME.QND", kRoomAndCommand + "MESSAGE [Hi]\nHello\nEND_MESSAGE\n"},
      {"GAME.DAT", "old dat\r\n"},
      {"GAME.CMD", "old cmd\r\n"}}},
    // A link that points to itself cannot be opened, and is not replaced by
    // a file either.
    {"output_link_to_itself_is_refused",
     {{"GAME.QND", kRoomAndCommand},
      {"GAME.DAT", "old dat\r\n"},
      {"GAME.CMD", Symlink("GAME.CMD")}},
     {"GAME"},
     "\nScanning for labels...\nGAME.QND: 1 label defined:\n    1 room"
     "\n\nWriting output files...\n\nCan't open GAME.CMD.\n",
     1,
     {{"GAME.QND", kRoomAndCommand}, {"GAME.DAT", "old dat\r\n"}}},
};

// A source or include that changes between the two passes (an editor's
// save, a checkout, a generator still writing) would give outputs that match
// neither version: the run stops before publishing, naming the file, and the
// last good outputs stay. The preloaded hook changes a file as the second
// pass rewinds the source.
const std::string kCave =
    "ROOM [Hall]\nEND_ROOM\n#INCLUDE objects\nCOMMAND GET [Hall] [Lamp]\nEND_COMMAND\n";
const std::string kObjects = "NOUN [Lamp]\nEND_NOUN\n";
const std::string kSwapped =
    "#INCLUDE objects\nROOM [Hall]\nEND_ROOM\nCOMMAND GET [Hall] [Lamp]\nEND_COMMAND\n";
const std::string kCaveScan =
    "\nScanning for labels...\nCAVE.QND: 2 labels defined:\n    1 room\n    1 noun"
    "\n\nWriting output files...\n";

Env ChangedAtRewind(const char* how, const std::string& file, const std::string& from) {
  return {{"LD_PRELOAD", READ_SHIM},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {how, "cave.qnd:" + file + ":" + from}};
}

const SafetyCase kChangedCases[] = {
    {"source_cut_short",
     {{"cave.qnd", kCave},
      {"objects.qnd", kObjects},
      {"new", "ROOM [Hall]\n"},
      {"CAVE.DAT", "last good\r\n"}},
     {"cave"},
     kCaveScan + "\nCAVE.QND changed while it was being read.\n",
     1,
     {{"cave.qnd", "ROOM [Hall]\n"},
      {"new", "ROOM [Hall]\n"},
      {"objects.qnd", kObjects},
      {"CAVE.DAT", "last good\r\n"}},
     ChangedAtRewind("KORVEL_SHIM_REWRITE", "cave.qnd", "new")},
    // The same size, the blocks in another order: the time it was changed tells.
    {"source_blocks_swapped_in_place",
     {{"cave.qnd", kCave},
      {"objects.qnd", kObjects},
      {"new", kSwapped},
      {"CAVE.DAT", "last good\r\n"}},
     {"cave"},
     kCaveScan + "\nCAVE.QND changed while it was being read.\n",
     1,
     {{"cave.qnd", kSwapped},
      {"new", kSwapped},
      {"objects.qnd", kObjects},
      {"CAVE.DAT", "last good\r\n"}},
     ChangedAtRewind("KORVEL_SHIM_REWRITE", "cave.qnd", "new")},
    {"include_loses_its_declaration",
     {{"cave.qnd", kCave}, {"objects.qnd", kObjects}, {"new", ""}, {"CAVE.DAT", "last good\r\n"}},
     {"cave"},
     kCaveScan + "\nOBJECTS.QND changed while it was being read.\n",
     1,
     {{"cave.qnd", kCave}, {"new", ""}, {"objects.qnd", ""}, {"CAVE.DAT", "last good\r\n"}},
     ChangedAtRewind("KORVEL_SHIM_REWRITE", "objects.qnd", "new")},
    // Saved as a new file under the old name, with the same bytes even.
    {"include_replaced",
     {{"cave.qnd", kCave},
      {"objects.qnd", kObjects},
      {"new", kObjects},
      {"CAVE.DAT", "last good\r\n"}},
     {"cave"},
     kCaveScan + "\nOBJECTS.QND changed while it was being read.\n",
     1,
     {{"cave.qnd", kCave}, {"objects.qnd", kObjects}, {"CAVE.DAT", "last good\r\n"}},
     ChangedAtRewind("KORVEL_SHIM_REPLACE", "objects.qnd", "new")},
};

INSTANTIATE_TEST_SUITE_P(Changed, Safety, ::testing::ValuesIn(kChangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Outputs that cannot take the places of the last good run's files, on file
// systems set up for it (root only): a file system with no inode left for
// a temporary, and an output that is a mount point, which no rename may
// replace. The run stops naming the output, before any old file is touched,
// and leaves nothing of its own behind.
TEST(SafetyOutput, OutputsThatCannotReplaceTheOldOnesStopTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string source = kRoomAndCommand + "MESSAGE [Hi]\nHello\nEND_MESSAGE\n";
  const struct {
    const char* name;
    const char* out;  // the end of the console text
  } kCases[] = {
      {"no_inode_for_a_temporary", "\nCan't open GAME.DAT.\n"},
      {"output_is_a_mount_point", "\nCan't replace GAME.CMD.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Sandbox box({});
    const std::string other = box.path() + ".other";
    const bool tmpfs = c.name[0] == 'n';
    if (tmpfs) {
      if (std::system(("mount -t tmpfs -o size=256k,nr_inodes=8 tmpfs " + box.path()).c_str())) {
        GTEST_SKIP() << "mounting is not allowed here";
      }
    }
    std::ofstream(box.PathOf("GAME.QND")) << source;
    ASSERT_TRUE(ExitedWith(RunIn(box, {"GAME"}, {}).status, 0));
    if (tmpfs) {
      for (int i = 0; std::ofstream(box.PathOf("FILL" + std::to_string(i))); ++i) {
      }
    } else {
      std::ofstream(other) << "mounted";
      if (std::system(("mount --bind " + other + " " + box.PathOf("GAME.CMD")).c_str())) {
        GTEST_SKIP() << "mounting is not allowed here";
      }
    }
    std::ofstream(box.PathOf("GAME.QND"), std::ios::app) << "COMMAND LOOK\nEND_COMMAND\n";
    const FileMap before = box.RegularFiles();
    Outcome outcome = RunIn(box, {"GAME"}, {});
    EXPECT_TRUE(ExitedWith(outcome.status, 1));
    EXPECT_TRUE(outcome.out.ends_with(c.out)) << Escape(outcome.out);
    EXPECT_TRUE(SameFiles(before, box.RegularFiles()));
    ASSERT_EQ(std::system(("umount " + box.path() + (tmpfs ? "" : "/GAME.CMD")).c_str()), 0);
    std::remove(other.c_str());
  }
}

// In a sticky folder that anyone may write (such as /tmp), an output that is
// a link of a third user's is not followed, not even by root, as the
// kernel's protected-symlinks rule would not: it could send the output over
// any file. One of the folder owner's is followed.
TEST(SafetyOutput, LinkOfAThirdUserInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  for (const uid_t owner : {uid_t{0}, uid_t{4242}}) {
    SCOPED_TRACE("link owned by " + std::to_string(owner));
    Sandbox box({{"shared/GAME.QND", kRoomAndCommand},
                 {"shared/GAME.DAT", Symlink("../victim")},
                 {"victim", "precious\n"}});
    ASSERT_EQ(chmod(box.PathOf("shared").c_str(), 01777), 0);
    ASSERT_EQ(lchown(box.PathOf("shared/GAME.DAT").c_str(), owner, owner), 0);
    Outcome outcome = RunIn(box, {"shared\\GAME"}, {});
    const FileMap files = box.RegularFiles();
    if (owner == 0) {
      EXPECT_TRUE(ExitedWith(outcome.status, 0)) << Escape(outcome.out);
      EXPECT_NE(files.at("victim"), "precious\n");
    } else {
      EXPECT_TRUE(ExitedWith(outcome.status, 1));
      EXPECT_TRUE(outcome.out.ends_with("\nCan't replace SHARED\\GAME.DAT.\n"))
          << Escape(outcome.out);
      EXPECT_EQ(files.at("victim"), "precious\n");
      EXPECT_EQ(files.count("shared/GAME.CMD"), 0u);
    }
  }
}

// An output that is a named pipe nobody reads is refused, not waited for.
// Two runs at once in one folder, numbering the same source two ways: each
// output file afterwards is the whole file of one run or of the other, never
// a mixture, and no temporary is left behind.
TEST(SafetyOutput, TwoRunsAtOnceLeaveWholeFiles) {
  std::string source;
  // Nouns are numbered from 200 in the small version, from 300 in the big one.
  for (int i = 1; i <= 50; ++i) source += "NOUN [N" + std::to_string(i) + "]\nEND_NOUN\n";
  for (int i = 1; i <= 40000; ++i) {
    source += "COMMAND GET" + std::to_string(i) + "\nTAKE [N" + std::to_string(i % 50 + 1) +
              "]\nEND_COMMAND\n";
  }
  const std::vector<std::string> ways[] = {{"GAME"}, {"GAME", "+B"}};
  FileMap alone[2];
  for (int way = 0; way < 2; ++way) {
    alone[way] = RunCase({{{"GAME.QND", source}}, ways[way], {}}).files;
    ASSERT_EQ(alone[way].size(), 3u);  // GAME.QND, GAME.DAT, GAME.CMD
  }
  ASSERT_NE(alone[0].at("GAME.DAT"), alone[1].at("GAME.DAT"));
  for (int round = 0; round < 10; ++round) {
    Sandbox box({{"GAME.QND", source}});
    std::thread other([&] { RunIn(box, ways[1], {}); });
    RunIn(box, ways[0], {});
    other.join();
    const FileMap after = box.RegularFiles();
    EXPECT_EQ(after.size(), 3u) << "round " << round;
    for (const auto& [name, bytes] : after) {
      EXPECT_TRUE(bytes == alone[0].at(name) || bytes == alone[1].at(name))
          << name << " in round " << round << " is neither run's";
    }
  }
}

// Eight runs released together in one folder, for many rounds, each from a
// source of its own (by the assumed extension) into the same five outputs:
// every run succeeds, and afterwards the five files are the whole set of one
// of them, with nothing else left beside them.
TEST(SafetyOutput, EightRunsAtOnceLeaveOneWholeSet) {
  constexpr int kRuns = 8;
  constexpr int kRounds = kWindowsPrograms ? 8 : 25;  // a run under Wine takes ten times as long
  auto source = [](int run) {
    const std::string mark = "run " + std::to_string(run);
    std::string text = "TITLE\n" + mark + "\nEND_TITLE\nINSTRUCTIONS\n" + mark +
                       "\nEND_INSTRUCTIONS\nROOM [Hall]\n" + mark + "\nEND_ROOM\nMESSAGE [Mark]\n" +
                       mark + "\nEND_MESSAGE\n";
    for (int i = 0; i < 2000; ++i) text += "COMMAND GET\nPRINT [Mark] " + mark + "\nEND_COMMAND\n";
    return text;
  };
  Files files;
  for (int run = 0; run < kRuns; ++run) files["GAME.Q0" + std::to_string(run)] = source(run);
  std::vector<FileMap> sets(kRuns);
  for (int run = 0; run < kRuns; ++run) {
    const std::string extension = ".Q0" + std::to_string(run);
    Outcome alone = RunCase({{{"GAME" + extension, source(run)}}, {"GAME", "/X" + extension}, {}});
    ASSERT_TRUE(ExitedWith(alone.status, 0)) << Escape(alone.out);
    alone.files.erase("GAME" + extension);
    ASSERT_EQ(alone.files.size(), 5u);
    sets[run] = alone.files;
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Sandbox box(files);
    std::latch start(kRuns);
    std::vector<Outcome> outcomes(kRuns);
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run) {
      runs.emplace_back([&, run] {
        start.arrive_and_wait();
        outcomes[run] = RunIn(box, {"GAME", "/X.Q0" + std::to_string(run)}, {});
      });
    }
    for (std::thread& run : runs) run.join();
    for (const Outcome& outcome : outcomes) {
      EXPECT_TRUE(ExitedWith(outcome.status, 0)) << Escape(outcome.out);
    }
    FileMap after = box.RegularFiles();
    for (const auto& [name, entry] : files) after.erase(name);
    bool whole = false;
    for (const FileMap& set : sets) whole = whole || after == set;
    EXPECT_TRUE(whole) << "the outputs are not one run's set:\n" << ::testing::PrintToString(after);
    EXPECT_TRUE(box.Links().empty());
  }
}

TEST(SafetyOutput, PipeWithoutReaderIsRefused) {
  Outcome outcome = RunCase(
      {{{"GAME.QND", "COMMAND GET\nEND_COMMAND\n"}, {"GAME.CMD", Fifo()}}, {"GAME"}, {}}, 5s);
  EXPECT_TRUE(ExitedWith(outcome.status, 1));
  EXPECT_TRUE(outcome.out.ends_with("\nCan't open GAME.CMD.\n")) << Escape(outcome.out);
}

INSTANTIATE_TEST_SUITE_P(Runs, Safety, ::testing::ValuesIn(kSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A console reader that has gone away (a closed pipe) must not end the run
// with the output files half written.
TEST(SafetyConsole, ClosedOutputPipeStillWritesEveryFile) {
  std::string source;
  for (int i = 0; i < 3000; ++i) source += "COMMAND GET [Hall]\nEND_COMMAND\n";
  Sandbox box({{"GAME.QND", "ROOM [Hall]\nEND_ROOM\n" + source}});
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(pipeEnds[1], STDOUT_FILENO) < 0 || chdir(box.path().c_str()) != 0) _exit(127);
    execl(PROGRAM_UNDER_TEST, PROGRAM_UNDER_TEST, "GAME", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "COMMAND GET 2\nEND_COMMAND\n\n";
  EXPECT_TRUE(SameBytes("GAME.CMD", Dos(expected), box.RegularFiles()["GAME.CMD"]));
}

// Started with the standard streams closed, an output file would otherwise
// get the number of standard output, and the console text would go into it.
TEST(SafetyConsole, ClosedStandardStreamsStayOutOfTheFiles) {
  std::string source = "ROOM [Hall]\nEND_ROOM\n";
  for (int i = 0; i < 200; ++i) source += "COMMAND GET [Nowhere]\nEND_COMMAND\n";  // errors
  const Files files = {{"GAME.QND", source}};
  Sandbox box(files);
  EXPECT_TRUE(ExitedWith(RunWithStandardStreamsClosed(box, {"GAME"}), 2));
  EXPECT_TRUE(SameFiles(RunCase({files, {"GAME"}, {}}).files, box.RegularFiles()));
}

}  // namespace
}  // namespace e2e
