// The rules of the host layer's files that hold on every host and in the
// in-memory files of the fuzz targets alike: DOS paths and letter case, NUL,
// text mode on reading and writing. Built twice: with the files on disk
// (host_tests) and with the files in memory (fake_files_tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/files_scratch.h"
#include "host/host.h"

namespace {

using scratch::Get;
using scratch::kMissing;
using scratch::Put;

constexpr char kNotOpened[] = "<not opened>";

class FileRules : public ::testing::Test {
 protected:
  void SetUp() override { scratch::Begin(); }
  void TearDown() override { scratch::End(); }

  /// Everything ReadLine delivers from a DOS path, pieces joined.
  static std::string ReadAll(const char* dosPath) {
    host::File* file = host::Open(dosPath, host::FileMode::Read);
    if (file == nullptr) return kNotOpened;
    std::string text;
    char line[1024];
    while (std::size_t n = host::ReadLine(file, line, sizeof line)) text.append(line, n);
    EXPECT_TRUE(host::Close(file));
    return text;
  }
};

TEST_F(FileRules, PathsFindTheirFileWhateverTheLetterCase) {
  Put("cave.qnd", "cave.qnd");
  Put("CAVE", "CAVE");
  Put("work/game.qnd", "work/game.qnd");
  Put("both/Abc", "both/Abc");
  Put("both/aBC", "both/aBC");
  Put("exact/Name", "exact/Name");
  Put("exact/NAME", "exact/NAME");
  Put("Lib/Sub/x.inc", "Lib/Sub/x.inc");
  Put("g*/cave.qnd", "g*/cave.qnd");
  Put("p?rt.qnd", "p?rt.qnd");
  scratch::MakeDirectory("dir");

  const struct {
    std::string dosPath;
    std::string opens;  // the file's content, or kNotOpened
  } kCases[] = {
      {"cave.qnd", "cave.qnd"},
      {"CAVE.QND", "cave.qnd"},
      {"CAVE.QND.", "cave.qnd"},
      {"CAVE.", "CAVE"},
      {"cave.", "CAVE"},
      {"WORK\\GAME.QND", "work/game.qnd"},
      {"work/GAME.QND", "work/game.qnd"},
      {".\\WORK\\..\\Cave.Qnd", "cave.qnd"},
      {"LIB\\SUB\\X.INC", "Lib/Sub/x.inc"},
      {scratch::Root() + "\\WORK\\GAME.QND", "work/game.qnd"},
      {"both/ABC", "both/Abc"},  // several match: the first in byte order
      {"exact/NAME", "exact/NAME"},
      {"exact/name", "exact/NAME"},
      {"exact/Name", "exact/Name"},
      {"C:CAVE.QND", kNotOpened},
      {"G*\\CAVE.QND", kNotOpened},  // a wildcard names nothing, even where a name has one
      {"g*/cave.qnd", kNotOpened},
      {"p?rt.qnd", kNotOpened},
      {"c:\\work\\game.qnd", kNotOpened},
      {"MISSING.QND", kNotOpened},
      {"NOWHERE\\CAVE.QND", kNotOpened},
      {"CAVE.QND\\X", kNotOpened},
      {"DIR", kNotOpened},
      {"work", kNotOpened},
      {"", kNotOpened},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReadAll(c.dosPath.c_str()), c.opens) << c.dosPath;
  }
}

TEST_F(FileRules, FileExistsAndSameFileFindNamesLikeOpening) {
  Put("cave.qnd", "a");
  Put("other.qnd", "a");
  scratch::MakeDirectory("dir");
  EXPECT_TRUE(host::FileExists("CAVE.QND"));
  EXPECT_TRUE(host::FileExists("cave.qnd"));
  EXPECT_FALSE(host::FileExists("MISSING.QND"));
  EXPECT_FALSE(host::FileExists("DIR"));
  EXPECT_FALSE(host::FileExists("NUL"));
  EXPECT_TRUE(host::SameFile("CAVE.QND", "cave.qnd"));
  EXPECT_FALSE(host::SameFile("CAVE.QND", "OTHER.QND"));
  EXPECT_FALSE(host::SameFile("MISSING.QND", "MISSING.QND"));
  EXPECT_FALSE(host::SameFile("CAVE.QND", "MISSING.QND"));
}

TEST_F(FileRules, WritingReplacesTheMatchingFileOrCreatesTheNameAsBuilt) {
  Put("out.dat", "old contents");
  Put("work/keep.txt", "");
  scratch::MakeDirectory("dir");

  const struct {
    const char* dosPath;
    const char* lands;  // the file that must hold the text afterwards
  } kCases[] = {
      {"OUT.DAT", "out.dat"},
      {"WORK\\NEW.DAT", "work/NEW.DAT"},
      {"Fresh.Msg", "Fresh.Msg"},
      {"NOEXT.", "NOEXT"},
  };
  for (const auto& c : kCases) {
    host::File* file = host::Open(c.dosPath, host::FileMode::Write);
    ASSERT_NE(file, nullptr) << c.dosPath;
    EXPECT_TRUE(host::Write(file, "new\n", 4));
    EXPECT_TRUE(host::Close(file));
    EXPECT_TRUE(host::PublishOutputs());
    EXPECT_EQ(Get(c.lands), "new\r\n") << c.dosPath;
  }
  EXPECT_EQ(Get("OUT.DAT"), kMissing);
  EXPECT_EQ(Get("work/new.dat"), kMissing);

  EXPECT_EQ(host::Open("DIR", host::FileMode::Write), nullptr);
  EXPECT_EQ(host::Open("dir", host::FileMode::Write), nullptr);
  EXPECT_EQ(host::Open("NODIR\\X.DAT", host::FileMode::Write), nullptr);
  EXPECT_EQ(host::Open("C:X.DAT", host::FileMode::Write), nullptr);
  EXPECT_TRUE(scratch::IsDirectory("dir"));
}

TEST_F(FileRules, DeleteMatchesNamesLikeOpening) {
  Put("work/game.dat", "x");
  Put("other.cmd", "x");
  host::Delete("WORK\\GAME.DAT");
  host::Delete("Other.Cmd.");
  host::Delete("MISSING.DAT");
  host::Delete("NOWHERE\\X");
  host::Delete("C:OTHER.CMD");
  EXPECT_EQ(Get("work/game.dat"), kMissing);
  EXPECT_EQ(Get("other.cmd"), kMissing);
  EXPECT_TRUE(scratch::IsDirectory("work"));
}

// A folder is read once for the names in other letters, and looked into
// again for a name that is not there, or gone: a file made after it was
// read, or renamed into other letters, is found all the same.
TEST_F(FileRules, NamesAreFoundInAFolderChangedSinceItWasRead) {
  Put("one.qnd", "one");
  EXPECT_EQ(ReadAll("ONE.QND"), "one");
  EXPECT_EQ(ReadAll("TWO.QND"), kNotOpened);
  Put("two.qnd", "two");
  EXPECT_EQ(ReadAll("TWO.QND"), "two");

  Put("lib/one.qnd", "one");
  EXPECT_EQ(ReadAll("LIB\\ONE.QND"), "one");
  host::Delete("LIB\\ONE.QND");
  Put("lib/One.Qnd", "one again");
  Put("Lib2/two.qnd", "two");
  EXPECT_EQ(ReadAll("LIB\\ONE.QND"), "one again");
  EXPECT_EQ(ReadAll("LIB2\\TWO.QND"), "two");
}

TEST_F(FileRules, NulIsTheNullDeviceInAnyCase) {
  for (const char* name : {"NUL", "nul", "Nul.", "work\\NUL"}) {
    host::File* out = host::Open(name, host::FileMode::Write);
    ASSERT_NE(out, nullptr) << name;
    EXPECT_TRUE(host::Write(out, "discarded\n", 10));
    EXPECT_TRUE(host::Close(out)) << name;
    EXPECT_EQ(ReadAll(name), "") << name;
  }
  EXPECT_EQ(Get("NUL"), kMissing);
  EXPECT_EQ(Get("nul"), kMissing);
}

/// Reads a file in pieces of at most capacity - 1 characters; the reader
/// must then stay at its end. `inPlace`: each line is asked for where it
/// lies first (ReadLineInPlace), and copied only when it is refused there;
/// a line handed out in place is its piece without the line feed.
std::vector<std::string> Pieces(const char* path, std::size_t capacity, bool inPlace = false) {
  std::vector<std::string> pieces;
  host::File* file = host::Open(path, host::FileMode::Read);
  if (file == nullptr) return {kNotOpened};
  std::vector<char> buffer(capacity + 1, '#');
  for (;;) {
    std::size_t length = 0;
    if (const char* line = inPlace ? host::ReadLineInPlace(file, capacity, length) : nullptr) {
      EXPECT_LT(length + 1, capacity);
      EXPECT_EQ(line[length], '\0');
      pieces.emplace_back(std::string(line, length) + "\n");
      continue;
    }
    const std::size_t n = host::ReadLine(file, buffer.data(), capacity);
    if (n == 0) break;
    EXPECT_LT(n, capacity);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[capacity], '#') << "wrote past the capacity";
    pieces.emplace_back(buffer.data(), n);
  }
  std::vector<char> before = buffer;
  EXPECT_EQ(host::ReadLine(file, buffer.data(), capacity), 0u);
  EXPECT_EQ(buffer, before) << "the end of the file changed the buffer";
  host::Close(file);
  return pieces;
}

TEST_F(FileRules, ReadingDropsCarriageReturnsAndStopsAtCtrlZ) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string bytes;
    std::size_t capacity;
    Lines expected;
  } kCases[] = {
      {"one\r\ntwo\r\n", 100, {"one\n", "two\n"}},
      {"a\rb\r\r\n\n", 100, {"ab\n", "\n"}},
      {"no line end", 100, {"no line end"}},
      {"abc\x1A"
       "def\nghi\n",
       100,
       {"abc"}},
      {"line\n\x1A\r\nmore\n", 100, {"line\n"}},
      {"\x1A", 100, {}},
      {"", 100, {}},
      {"abcdefghij\n", 5, {"abcd", "efgh", "ij\n"}},
      {"abcd\n", 5, {"abcd", "\n"}},
      {"ab\r\r\rcd\r\n", 4, {"abc", "d\n"}},
      {std::string("a\0b\n\0\n", 6), 100, {std::string("a\0b\n", 4), std::string("\0\n", 2)}},
      // Line ends and carriage returns on each side of sixteen-byte steps.
      {std::string(15, 'a') + "\r\n" + std::string(16, 'b') + "\rc\n" + std::string(31, 'd') +
           "\n" + std::string(32, 'e') + "\r",
       100,
       {std::string(15, 'a') + "\n", std::string(16, 'b') + "c\n", std::string(31, 'd') + "\n",
        std::string(32, 'e')}},
      {std::string(16, 'x') + "\r\n", 17, {std::string(16, 'x'), "\n"}},
      // A UTF-8 byte-order mark is skipped at the very start only.
      {"\xEF\xBB\xBFone\r\n", 100, {"one\n"}},
      {"\xEF\xBB\xBF", 100, {}},
      {"\xEF\xBB\xBF\x1A"
       "x",
       100,
       {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\n",
       100,
       {"\xEF\xBB\xBF"
        "a\n"}},
      {"\xEF\xBB"
       "a\n",
       100,
       {"\xEF\xBB"
        "a\n"}},
      {"a\n\xEF\xBB\xBF\n", 100, {"a\n", "\xEF\xBB\xBF\n"}},
  };
  int number = 0;
  for (const auto& c : kCases) {
    std::string name = "case" + std::to_string(number++);
    Put(name, c.bytes);
    EXPECT_EQ(Pieces(name.c_str(), c.capacity), c.expected) << name;
    EXPECT_EQ(Pieces(name.c_str(), c.capacity, true), c.expected) << name << " in place";
  }
}

TEST_F(FileRules, RewindStartsAgainEvenAfterCtrlZ) {
  Put("src.qnd",
      "\xEF\xBB\xBF"
      "first\r\nsecond\n\x1Alost\n");  // the mark is skipped each time
  host::File* file = host::Open("SRC.QND", host::FileMode::Read);
  ASSERT_NE(file, nullptr);
  char line[64];
  for (int round = 0; round < 2; ++round) {
    // The first line is read where it lies, where the host can: its line
    // end, made a zero there, is back after the rewind.
    std::size_t length = 0;
    if (const char* inPlace = host::ReadLineInPlace(file, sizeof line, length)) {
      EXPECT_STREQ(inPlace, "first");
    } else {
      EXPECT_EQ(host::ReadLine(file, line, sizeof line), 6u);
      EXPECT_STREQ(line, "first\n");
    }
    EXPECT_EQ(host::ReadLine(file, line, sizeof line), 7u);
    EXPECT_EQ(host::ReadLine(file, line, sizeof line), 0u);
    EXPECT_EQ(host::ReadLine(file, line, sizeof line), 0u);
    host::Rewind(file);
  }
  EXPECT_TRUE(host::Close(file));
}

TEST_F(FileRules, LongFilesReadWholeAcrossBufferRefills) {
  // Lines of many lengths put CR LF pairs, and a CR before its LF, on every
  // side of the reader's buffer boundaries.
  std::string bytes(65535, 'x');
  bytes += "\r\n";
  for (int i = 0; bytes.size() < 300000; ++i) {
    bytes += std::string(static_cast<std::size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26));
    bytes += "\r\n";
  }
  bytes += "tail";
  Put("long.qnd", bytes);
  std::string expected;
  for (char c : bytes) {
    if (c != '\r') expected += c;
  }
  EXPECT_EQ(ReadAll("LONG.QND"), expected);
  std::string inPlace;
  for (const std::string& piece : Pieces("LONG.QND", 1024, true)) inPlace += piece;
  EXPECT_EQ(inPlace, expected);
}

TEST_F(FileRules, WritingTurnsLineFeedsIntoCrLf) {
  host::File* file = host::Open("out.msg", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(host::Write(file, "a\nb", 3));
  EXPECT_TRUE(host::Write(file, "\n\n", 2));
  EXPECT_TRUE(host::Write(file, "c\r", 2));
  EXPECT_TRUE(host::Flush(file));
  EXPECT_TRUE(host::Close(file));
  EXPECT_TRUE(host::PublishOutputs());
  EXPECT_EQ(Get("out.msg"), "a\r\nb\r\n\r\nc\r");

  // Far more than one buffer, with line feeds at every offset.
  std::string text(70001, 'y');
  text += std::string(100000, '\n');
  for (int i = 0; i < 5000; ++i) text += std::string(static_cast<std::size_t>(i % 29), 'z') + "\n";
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  file = host::Open("big.dat", host::FileMode::Write);
  ASSERT_NE(file, nullptr);
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 % 40000 + 1) {
    ASSERT_TRUE(host::Write(file, text.data() + at, std::min(step, text.size() - at)));
  }
  EXPECT_TRUE(host::Close(file));
  EXPECT_TRUE(host::PublishOutputs());
  EXPECT_EQ(Get("big.dat"), expected);
}

}  // namespace
