// The one pass of CMDSCAN over NAME.cmd. The command file is read in blocks by
// its own line rules (a CR ends a line and takes an LF after it along, a lone
// LF is an ordinary character, Ctrl-Z ends the text). The listing lines are
// made straight into a block that goes to NAME.scn with one write, and the
// numbered lines into a block of console text that is shown only once their
// listing lines are in the file: so every stop (a failed write, a line too
// long, a read error, Ctrl-Break) finds every earlier line in NAME.scn, and
// after a failed write the console shows no numbered line later than the one
// whose write failed, exactly as if each line had been written by itself.

#include "command-numbering/cmdscan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/shown_text.h"

namespace cmdscan {

namespace {

constexpr char kKeyword[] = "COMMAND";
constexpr std::size_t kKeywordLength = sizeof kKeyword - 1;
constexpr char kRemarkLead[] = "         rem ";
constexpr std::size_t kRemarkLength = sizeof kRemarkLead - 1;
constexpr std::size_t kFieldCapacity = 8;      // "%-32768" and a spare
constexpr std::size_t kBlockSize = 64 * 1024;  // read from NAME.cmd at once

// The longest listing line with its remark and CR LF, and the shortest
// numbered one.
constexpr std::size_t kLineRoom = kLineCapacity + kRemarkLength + kFieldCapacity + 2;
constexpr std::size_t kShortestNumbered = kKeywordLength + kRemarkLength + 3 + 2;
// Gathered listing lines are written, and console text is shown, once a block
// holds this much; each has room for one more line behind.
constexpr std::size_t kListingFlushSize = 256 * 1024;
constexpr std::size_t kConsoleFlushSize = 256 * 1024;
constexpr std::size_t kMostNumberedGathered = (kListingFlushSize + kLineRoom) / kShortestNumbered;
// On a terminal, console text that is in the file already is shown at most
// this often (milliseconds), and at every stop.
constexpr std::int64_t kTerminalInterval = 50;

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;

/// The capitals of code page 437: a to z and seven accented small letters.
constexpr std::array<unsigned char, 256> kCapitals = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<unsigned char>(byte);
  for (int letter = 'a'; letter <= 'z'; ++letter) {
    table[letter] = static_cast<unsigned char>(letter - 'a' + 'A');
  }
  constexpr unsigned char kAccented[][2] = {
      // small  capital
      {0x84, 0x8E},  // a umlaut
      {0x94, 0x99},  // o umlaut
      {0x81, 0x9A},  // u umlaut
      {0x82, 0x90},  // e acute
      {0xA4, 0xA5},  // n tilde
      {0x86, 0x8F},  // a ring
      {0x87, 0x80},  // c cedilla
  };
  for (const auto& pair : kAccented) table[pair[0]] = pair[1];
  return table;
}();

enum class LineResult { kLine, kEnd, kTooLong, kReadError };

// ---- Process-wide state of one run -----------------------------------------------

std::string InputName;   // NAME.cmd as formed from the argument
std::string OutputName;  // NAME.scn
host::File* InputFile = nullptr;
host::File* OutputFile = nullptr;
std::int16_t CommandCounter = 1;    // number of the next numbered line
unsigned long InputLineNumber = 0;  // for the reports

char InputBlock[kBlockSize];  // bytes read and not yet taken into a line
std::size_t BlockStart = 0;
std::size_t BlockEnd = 0;
std::size_t CtrlZAt = 0;  // the first Ctrl-Z in the block, or BlockEnd
bool ReadFailed = false;
bool LastReadShort = false;  // the input came slower than it was taken: the next read may wait

char ListingBlock[kListingFlushSize + kLineRoom];  // listing lines not yet written
std::size_t ListingUsed = 0;

// Console text of the numbered lines, not yet shown. The first ConsoleReleased
// bytes belong to lines that are in NAME.scn (or to the line whose write
// failed); the rest to lines still in ListingBlock. On a terminal a line is
// shown with its control characters in caret form, which takes up to four
// bytes for one.
char ConsoleBlock[kConsoleFlushSize + 4 * kLineRoom];
std::size_t ConsoleUsed = 0;
std::size_t ConsoleReleased = 0;
bool ConsoleIsTerminal = false;
std::int64_t ConsoleShownAt = 0;

/// A numbered line in ListingBlock: where it begins there, and where its
/// console text ends in ConsoleBlock.
struct GatheredLine {
  std::uint32_t listingStart;
  std::uint32_t consoleEnd;
};
GatheredLine Gathered[kMostNumberedGathered + 1];
std::size_t GatheredCount = 0;

// ---- Input ---------------------------------------------------------------------

/// Makes sure an unread byte is in the block. False at the physical end of
/// the file or on a read error (then ReadFailed).
bool HaveByte() {
  if (BlockStart < BlockEnd) return true;
  std::ptrdiff_t n = host::ReadBytes(InputFile, InputBlock, sizeof InputBlock);
  BlockStart = 0;
  BlockEnd = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (n < 0) ReadFailed = true;
  LastReadShort = n < static_cast<std::ptrdiff_t>(sizeof InputBlock);
  const void* ctrlZ = std::memchr(InputBlock, kCtrlZ, BlockEnd);
  CtrlZAt = ctrlZ == nullptr ? BlockEnd : static_cast<const char*>(ctrlZ) - InputBlock;
  return n > 0;
}

/// Windows editors and PowerShell put a UTF-8 byte-order mark before the
/// text. At the very start of the file it is no part of the first line
/// (which would then not begin with COMMAND); anywhere else it is text.
void SkipByteOrderMark() {
  constexpr char kMark[] = "\xEF\xBB\xBF";
  constexpr std::size_t kMarkLength = sizeof kMark - 1;
  // A pipe may hand the first bytes over one by one.
  while (BlockEnd < kMarkLength && std::memcmp(InputBlock, kMark, BlockEnd) == 0) {
    std::ptrdiff_t n =
        host::ReadBytes(InputFile, InputBlock + BlockEnd, sizeof InputBlock - BlockEnd);
    if (n <= 0) {
      ReadFailed = n < 0;
      break;
    }
    BlockEnd += static_cast<std::size_t>(n);
  }
  LastReadShort = BlockEnd < sizeof InputBlock;
  const void* ctrlZ = std::memchr(InputBlock, kCtrlZ, BlockEnd);
  CtrlZAt = ctrlZ == nullptr ? BlockEnd : static_cast<const char*>(ctrlZ) - InputBlock;
  if (BlockEnd >= kMarkLength && std::memcmp(InputBlock, kMark, kMarkLength) == 0) {
    BlockStart = kMarkLength;
  }
}

/// Where the next CR or Ctrl-Z is in the block from BlockStart on, or BlockEnd.
std::size_t NextStop() {
  std::size_t end = std::min(BlockEnd, CtrlZAt);
  const void* found = std::memchr(InputBlock + BlockStart, kCarriageReturn, end - BlockStart);
  return found == nullptr ? end : static_cast<const char*>(found) - InputBlock;
}

/// Reads the next line into `line` (room for kLineCapacity), in capitals, and
/// sets `length`.
LineResult ReadLine(char* line, std::size_t& length) {
  if (ReadFailed) return LineResult::kReadError;
  if (!HaveByte()) return ReadFailed ? LineResult::kReadError : LineResult::kEnd;
  if (InputBlock[BlockStart] == kCtrlZ) return LineResult::kEnd;
  ++InputLineNumber;
  length = 0;
  for (;;) {
    if (!HaveByte()) return ReadFailed ? LineResult::kReadError : LineResult::kLine;
    std::size_t stop = NextStop();
    std::size_t piece = stop - BlockStart;
    if (piece > kLineCapacity - length) return LineResult::kTooLong;
    for (std::size_t i = 0; i < piece; ++i) {
      line[length + i] =
          static_cast<char>(kCapitals[static_cast<unsigned char>(InputBlock[BlockStart + i])]);
    }
    length += piece;
    BlockStart = stop;
    if (stop == BlockEnd) continue;
    if (InputBlock[stop] == kCtrlZ) return LineResult::kLine;  // left for the end test
    ++BlockStart;                                              // the CR, and an LF right after it
    if (HaveByte() && InputBlock[BlockStart] == kLineFeed) ++BlockStart;
    return LineResult::kLine;  // a read error here is reported at the next line
  }
}

// ---- Output ---------------------------------------------------------------------

/// Writes the gathered listing lines to NAME.scn and releases the console text
/// of those that reached it. After a failed write that is the text of the
/// lines before the failing one and of the failing one itself (whose console
/// line came before its write).
bool WriteListing() {
  std::size_t taken = host::WriteBytes(OutputFile, ListingBlock, ListingUsed);
  const bool written = taken == ListingUsed;
  if (written) {
    ConsoleReleased = ConsoleUsed;
  } else {
    for (std::size_t i = 0; i < GatheredCount && Gathered[i].listingStart <= taken; ++i) {
      ConsoleReleased = Gathered[i].consoleEnd;
    }
  }
  ListingUsed = 0;
  GatheredCount = 0;
  return written;
}

void ShowConsole() {
  host::DosWrite(ConsoleBlock, ConsoleReleased);
  if (ConsoleIsTerminal) {
    host::FlushConsole();
    ConsoleShownAt = host::ClockMilliseconds();
  }
  // Text that was not released belongs to lines that never reached the file.
  ConsoleUsed = ConsoleReleased = 0;
}

/// Writes what is gathered, then shows the console lines that are in the file:
/// on a terminal only every kTerminalInterval unless `now`. False when the
/// write failed.
bool FlushOutput(bool now) {
  const bool written = WriteListing();
  if (!written || now || !ConsoleIsTerminal || ConsoleUsed >= kConsoleFlushSize ||
      host::ClockMilliseconds() - ConsoleShownAt >= kTerminalInterval) {
    ShowConsole();
  }
  return written;
}

// ---- Reports -------------------------------------------------------------------

/// Closes whatever is open; false when the listing's last data or its close
/// failed.
bool CloseFiles() {
  bool written = OutputFile == nullptr || host::Close(OutputFile);
  if (InputFile != nullptr) host::Close(InputFile);
  OutputFile = InputFile = nullptr;
  return written;
}

/// Shows a failure report, closes what is open and gives the status.
int Fail(const std::string& report) {
  std::string line = "cmdscan: ";
  // It names files; standard error may be the terminal while the listing's
  // console lines go to a file.
  if (host::StdoutIsConsole() || host::ReportIsConsole()) {
    host::AppendShownInput(line, report.data(), report.size());
  } else {
    line += report;
  }
  line += '\n';
  host::ReportWrite(line.data(), line.size());
  CloseFiles();
  return kFailed;
}

int FailWriting() {
  return Fail("can't write " + OutputName + " (is the disk full?)");
}

std::string LineOfInput() {
  return "line " + std::to_string(InputLineNumber) + " of " + InputName;
}

/// Writes and shows what is gathered, then reports `report` and stops.
int Stop(const std::string& report) {
  return FlushOutput(true) ? Fail(report) : FailWriting();
}

/// Writes and shows what is gathered and closes both files after a normal end
/// or a Ctrl-Break.
int Finish(int status) {
  if (!FlushOutput(true)) return FailWriting();
  return CloseFiles() ? status : FailWriting();
}

void ResetState() {
  InputFile = OutputFile = nullptr;
  CommandCounter = 1;
  InputLineNumber = 0;
  BlockStart = BlockEnd = CtrlZAt = 0;
  ReadFailed = LastReadShort = false;
  ListingUsed = ConsoleUsed = ConsoleReleased = GatheredCount = 0;
}

}  // namespace

std::size_t FormatNumberField(std::int16_t counter, char* field) {
  char digits[kFieldCapacity];
  std::size_t length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, counter).ptr - digits);
  std::size_t at = 0;
  if (length > 3) {
    field[at++] = '%';
  } else {
    while (at + length < 3) field[at++] = ' ';
  }
  std::memcpy(field + at, digits, length);
  return at + length;
}

int Run(std::string_view nameArgument) {
  ResetState();
  std::size_t first = nameArgument.find_first_not_of(' ');
  if (first == std::string_view::npos) return kSuccess;
  std::string name(nameArgument.substr(first));
  InputName = name + ".cmd";
  OutputName = name + ".scn";
  ConsoleIsTerminal = host::StdoutIsConsole();

  // Wildcards name no single file, as on DOS.
  if (name.find_first_of("*?") == std::string::npos) {
    InputFile = host::Open(InputName.c_str(), host::FileMode::ReadBytes);
  }
  if (InputFile == nullptr) return Fail("can't open " + InputName);
  OutputFile = host::Open(OutputName.c_str(), host::FileMode::WriteBytes);
  if (OutputFile == nullptr) return Fail("can't create " + OutputName);

  SkipByteOrderMark();
  ConsoleShownAt = host::ClockMilliseconds();

  for (;;) {
    // Nothing is held back while the program may wait for more input.
    if (BlockStart == BlockEnd && LastReadShort && !FlushOutput(true)) return FailWriting();
    char* line = ListingBlock + ListingUsed;
    std::size_t length = 0;
    LineResult result = ReadLine(line, length);
    if (result == LineResult::kEnd) break;
    if (result == LineResult::kReadError) return Stop("can't read " + InputName);
    if (result == LineResult::kTooLong) {
      return Stop(LineOfInput() + " is longer than " + std::to_string(kLineCapacity) +
                  " characters");
    }
    while (length > 0 && line[length - 1] == ' ') --length;

    if (length >= kKeywordLength && std::memcmp(line, kKeyword, kKeywordLength) == 0) {
      // Ctrl-Break is noticed where the next numbered line would be shown.
      if (host::BreakPressed()) return Finish(kBroken);
      char field[kFieldCapacity];
      std::size_t fieldLength = FormatNumberField(CommandCounter, field);
      if (length + kRemarkLength + fieldLength > kLineCapacity) {
        return Stop(LineOfInput() + " would be longer than " + std::to_string(kLineCapacity) +
                    " characters with its number");
      }
      std::memcpy(line + length, kRemarkLead, kRemarkLength);
      length += kRemarkLength;
      std::memcpy(line + length, field, fieldLength);
      length += fieldLength;
      if (ConsoleIsTerminal) {
        ConsoleUsed += host::ShowInput(line, length, ConsoleBlock + ConsoleUsed);
      } else {
        std::memcpy(ConsoleBlock + ConsoleUsed, line, length);
        ConsoleUsed += length;
      }
      ConsoleBlock[ConsoleUsed++] = '\n';
      Gathered[GatheredCount++] = {static_cast<std::uint32_t>(ListingUsed),
                                   static_cast<std::uint32_t>(ConsoleUsed)};
      CommandCounter = static_cast<std::int16_t>(CommandCounter + 1);  // wraps past 32767
    }

    line[length] = kCarriageReturn;
    line[length + 1] = kLineFeed;
    ListingUsed += length + 2;
    if (ListingUsed >= kListingFlushSize || ConsoleUsed >= kConsoleFlushSize) {
      if (!FlushOutput(false)) return FailWriting();
    }
  }
  return Finish(kSuccess);
}

}  // namespace cmdscan
