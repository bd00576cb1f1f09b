// Writes the benchmark workloads: a game source at the big version's label
// capacity with about a million lines of commands in include files, the same
// lines over only 100 labels, the same labels with the short lines of a real
// game, a game of many small include files (named on the disk in small
// letters, and in capitals), and a command file for CMDSCAN. Everything is
// made from a fixed seed, so two runs write the same bytes.
//
//   make_workload [--lines N] [--includes M] [--only big|small|short|includes|cmd] DIR
//
// writes DIR/big/GAME.QND, DIR/small/GAME.QND, DIR/short/GAME.QND (each with
// PART01.QND ...), DIR/lower/GAME.QND with inc00001.qnd ... and
// DIR/upper/GAME.QND with INC00001.QND ..., and DIR/cmd/GAME.cmd. N (default
// 1,000,000) is the number of command lines in the include files and the
// number of lines of the command file; M (default 10,000) the number of
// small include files.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kPartLines = 30000;      // lines per include file; LineNumber stays below 32767
constexpr int kShortCutMessages = 200;  // 500 numbers in the big range, 300 used by labels
constexpr int kBlockBodyLines = 7;      // lines between a COMMAND line and its END_COMMAND
constexpr int kFlagsPerLine = 15;

enum Kind { Room, Noun, Creature, Message, Question, Flag, Counter, Variable, Macro, kKinds };

struct KindInfo {
  const char* prefix;  // label names are prefix, '_', four digits: all the same width
  const char* keyword;
};

constexpr KindInfo kKindInfo[kKinds] = {
    {"Room", "ROOM"},    {"Noun", "NOUN"},     {"Crea", "CREATURE"},
    {"Mesg", "MESSAGE"}, {"Ques", "QUESTION"}, {"Flag", "FLAG"},
    {"Cntr", "COUNTER"}, {"Vari", "VARIABLE"}, {"Macr", "#DEFINE"},
};

// The big version's capacities, with 300 labelled messages so that the short-cut
// messages have the other 200 message numbers; and a set of 100 labels.
constexpr int kBigCounts[kKinds] = {298, 200, 200, 300, 25, 255, 50, 50, 500};
constexpr int kSmallCounts[kKinds] = {20, 15, 10, 10, 5, 15, 5, 5, 15};

/// A small, fast generator with a fixed seed (xorshift64).
class Random {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

/// An output file written through one large buffer, lines ending in CR LF.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) Fail("cannot create");
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~Output() {
    if (std::fclose(file_) != 0) Fail("cannot write");
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    ++lines_;
  }
  long lines() const { return lines_; }

 private:
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "make_workload: %s %s\n", what, path_.c_str());
    std::exit(1);
  }
  std::string path_;
  std::FILE* file_;
  long lines_ = 0;
};

std::string Name(Kind kind, int index) {
  char text[16];
  std::snprintf(text, sizeof text, "%s_%04d", kKindInfo[kind].prefix, index + 1);
  return text;
}

/// The labels of one variant, and references to them chosen at random.
class Labels {
 public:
  Labels(const int (&counts)[kKinds], Random& random) : counts_(counts), random_(random) {}
  int Count(Kind kind) const { return counts_[kind]; }
  std::string Ref(Kind kind) {
    // Appended in place: "[" + name + "]" trips GCC 12's false -Wrestrict in Release.
    std::string ref(1, '[');
    ref += Name(kind, random_.Below(counts_[kind]));
    ref += ']';
    return ref;
  }

 private:
  const int (&counts_)[kKinds];
  Random& random_;
};

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_workload: cannot make %s\n", path.c_str());
    std::exit(1);
  }
}

/// The declarations and macros of the main source.
void WriteDeclarations(Output& out, Labels& labels) {
  out.Line("#COMMENT Benchmark workload, written by make_workload.");
  out.Line("TITLE");
  out.Line("          A   B E N C H M A R K   G A M E");
  out.Line("END_TITLE");
  out.Line("");
  out.Line("INSTRUCTIONS");
  out.Line("Find the way out of " + labels.Ref(Room) + " before the lamp goes dark.");
  out.Line("END_INSTRUCTIONS");
  out.Line("");
  // A macro's text holds references, which are replaced in turn.
  for (int i = 0; i < labels.Count(Macro); ++i) {
    out.Line("#DEFINE [" + Name(Macro, i) + "] SET " + labels.Ref(Flag) + " LET " +
             labels.Ref(Counter) + " 1");
  }
  for (Kind kind : {Flag, Counter, Variable}) {
    std::string line;
    for (int i = 0; i < labels.Count(kind); ++i) {
      if (line.empty()) line = kKindInfo[kind].keyword;
      line += " [" + Name(kind, i) + "]";
      if ((i + 1) % kFlagsPerLine == 0 || i + 1 == labels.Count(kind)) {
        out.Line(line);
        line.clear();
      }
    }
  }
  for (int i = 0; i < labels.Count(Question); ++i) {
    out.Line("QUESTION [" + Name(Question, i) + "] Do you really want to go?");
  }
  out.Line("");
  for (int i = 0; i < labels.Count(Room); ++i) {
    out.Line("ROOM [" + Name(Room, i) + "]");
    out.Line("  NORTH " + labels.Ref(Room) + "  SOUTH " + labels.Ref(Room));
    out.Line("END_ROOM");
    out.Line("");
    out.Line("ROOM_DESCR [" + Name(Room, i) + "]");
    out.Line("A bare room with a door to the north and one to the south.");
    out.Line("END_ROOM_DESCR");
    out.Line("");
  }
  for (int i = 0; i < labels.Count(Noun); ++i) {
    out.Line("NOUN [" + Name(Noun, i) + "] THING" + std::to_string(i));
    out.Line("  IN " + labels.Ref(Room));
    out.Line("END_NOUN");
    out.Line("");
  }
  for (int i = 0; i < labels.Count(Creature); ++i) {
    out.Line("CREATURE [" + Name(Creature, i) + "] BEAST" + std::to_string(i));
    out.Line("  IN " + labels.Ref(Room));
    out.Line("END_CREATURE");
    out.Line("");
  }
  for (int i = 0; i < labels.Count(Message); ++i) {
    out.Line("MESSAGE [" + Name(Message, i) + "]");
    out.Line("Nothing happens here, and " + labels.Ref(Noun) + " stays where it is.");
    out.Line("END_MESSAGE");
    out.Line("");
  }
}

/// One body line of a command block: four references, some through a macro.
std::string BodyLine(Labels& labels, int pattern) {
  switch (pattern % 4) {
    case 0:
      return "  AT " + labels.Ref(Room) + " CARRIED " + labels.Ref(Noun) + " SET " +
             labels.Ref(Flag) + " LET " + labels.Ref(Counter) + " 5";
    case 1:
      return "  PRESENT " + labels.Ref(Creature) + " IS_SET " + labels.Ref(Flag) + " PRINT " +
             labels.Ref(Message) + " " + labels.Ref(Macro);
    case 2:
      return "  ASK " + labels.Ref(Question) + " ADD " + labels.Ref(Variable) + " 1 GOTO " +
             labels.Ref(Room) + " DROP " + labels.Ref(Noun);
    default:
      return "  IF_NOT_SET " + labels.Ref(Flag) + " " + labels.Ref(Macro) + " SHOW " +
             labels.Ref(Variable) + " DESTROY " + labels.Ref(Creature);
  }
}

/// A short body line, as most lines of a real game are: one or two
/// references, 23 bytes on average with the COMMAND and END_COMMAND lines.
std::string ShortBodyLine(Labels& labels, int pattern) {
  switch (pattern % 7) {
    case 0:
      return "  AT " + labels.Ref(Room);
    case 1:
      return "  SET " + labels.Ref(Flag) + " " + labels.Ref(Macro);
    case 2:
      return "  PRINT " + labels.Ref(Message);
    case 3:
      return "  ADD " + labels.Ref(Variable) + " " + labels.Ref(Counter);
    case 4:
      return "  ASK " + labels.Ref(Question);
    case 5:
      return "  DROP " + labels.Ref(Noun) + " " + labels.Ref(Macro);
    default:
      return "  SHOW " + labels.Ref(Creature);
  }
}

/// The include files: COMMAND blocks, `lines` lines in all, with the
/// short-cut messages spread evenly among them. Returns the number of files.
int WriteParts(const std::string& directory, Labels& labels, long lines, bool shortLines) {
  const long shortCutEvery = lines / kShortCutMessages > 0 ? lines / kShortCutMessages : 1;
  int shortCuts = 0;
  long nextShortCut = shortCutEvery / 2;
  long written = 0;
  int part = 0;
  int pattern = 0;
  while (written < lines) {
    ++part;
    char name[32];
    std::snprintf(name, sizeof name, "PART%02d.QND", part);
    Output out(directory + "/" + name);
    long inBlock = -1;  // -1: out of block; else body lines written in it
    while (out.lines() < kPartLines && written < lines) {
      long remaining = std::min(kPartLines - out.lines(), lines - written);
      if (inBlock < 0) {
        if (remaining < 3) {
          out.Line("");
        } else {
          out.Line("COMMAND GET " + labels.Ref(Noun));
          inBlock = 0;
        }
      } else if (inBlock == kBlockBodyLines || remaining == 1) {
        out.Line("END_COMMAND");
        inBlock = -1;
      } else {
        if (written >= nextShortCut && shortCuts < kShortCutMessages) {
          nextShortCut += shortCutEvery;
          out.Line("  PrintMessage \"You see " + labels.Ref(Noun) + " in " + labels.Ref(Room) +
                   ".\"");
          ++shortCuts;
        } else {
          out.Line(shortLines ? ShortBodyLine(labels, pattern++) : BodyLine(labels, pattern++));
        }
        ++inBlock;
      }
      ++written;
    }
  }
  return part;
}

void WriteGame(const std::string& directory, const int (&counts)[kKinds], long lines,
               bool shortLines) {
  MakeDirectory(directory);
  Random random;
  Labels labels(counts, random);
  // The parts first: the main source names them.
  int parts = WriteParts(directory, labels, lines, shortLines);
  Output out(directory + "/GAME.QND");
  WriteDeclarations(out, labels);
  for (int part = 1; part <= parts; ++part) {
    char line[32];
    std::snprintf(line, sizeof line, "#INCLUDE PART%02d", part);
    out.Line(line);
  }
}

/// A game of `count` include files of one block each, all in the folder of
/// the source. The #INCLUDE lines name them in capitals; on the disk their
/// names are in small letters, or in capitals too.
void WriteIncludes(const std::string& directory, long count, bool smallLetters) {
  MakeDirectory(directory);
  Output game(directory + "/GAME.QND");
  game.Line("NOUN [Lamp] LAMP");
  game.Line("END_NOUN");
  for (long i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, smallLetters ? "inc%05ld.qnd" : "INC%05ld.QND", i);
    Output part(directory + "/" + name);
    part.Line("COMMAND GET [Lamp]");
    part.Line("  PRINT 1");
    part.Line("END_COMMAND");
    std::snprintf(name, sizeof name, "#INCLUDE INC%05ld", i);
    game.Line(name);
  }
}

/// A command file as an author keeps it: small letters, trailing blanks,
/// some accented letters, one COMMAND line in ten.
void WriteCommandFile(const std::string& directory, long lines) {
  MakeDirectory(directory);
  Random random;
  Output out(directory + "/GAME.cmd");
  static const char* const kBody[] = {
      "  at %d carried %d   ",
      "  Is_Set %d  present %d",
      "  print %d",
      "  let %d %d  ",
      "  goto %d\t ",
      "  PrintMessage \x84pfel und Kl\x94se %d %d",
  };
  for (long i = 0; i < lines; ++i) {
    char text[96];
    int a = random.Below(700), b = random.Below(700);
    switch (i % 10) {
      case 0:
        std::snprintf(text, sizeof text, "command get %d  ", a);
        break;
      case 8:
        std::snprintf(text, sizeof text, "END_COMMAND");
        break;
      case 9:
        text[0] = '\0';
        break;
      default:
        std::snprintf(text, sizeof text, kBody[random.Below(6)], a, b);
        break;
    }
    out.Line(text);
  }
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: make_workload [--lines N] [--includes M] "
               "[--only big|small|short|includes|cmd] DIR\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 1000000;
  long includes = 10000;
  std::string only;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--lines" && i + 1 < argc) {
      lines = std::strtol(argv[++i], nullptr, 10);
      if (lines <= 0) Usage();
    } else if (word == "--includes" && i + 1 < argc) {
      includes = std::strtol(argv[++i], nullptr, 10);
      if (includes <= 0 || includes > 99999) Usage();
    } else if (word == "--only" && i + 1 < argc) {
      only = argv[++i];
      if (only != "big" && only != "small" && only != "short" && only != "includes" &&
          only != "cmd") {
        Usage();
      }
    } else if (directory.empty() && word[0] != '-') {
      directory = word;
    } else {
      Usage();
    }
  }
  if (directory.empty()) Usage();
  MakeDirectory(directory);
  if (only.empty() || only == "big") WriteGame(directory + "/big", kBigCounts, lines, false);
  if (only.empty() || only == "small") WriteGame(directory + "/small", kSmallCounts, lines, false);
  if (only.empty() || only == "short") WriteGame(directory + "/short", kBigCounts, lines, true);
  if (only.empty() || only == "includes") {
    WriteIncludes(directory + "/lower", includes, true);
    WriteIncludes(directory + "/upper", includes, false);
  }
  if (only.empty() || only == "cmd") WriteCommandFile(directory + "/cmd", lines);
  return 0;
}
