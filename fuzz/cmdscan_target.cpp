// Fuzz target of CMDSCAN: the input is the command file T.cmd, numbered by
// the real run with the fake console and the files in memory. Besides the sanitizers, the result is
// checked against what the line rules say of the input.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "command-numbering/cmdscan.h"
#include "fuzz/broken.h"
#include "host/fake_files.h"
#include "host/fake_host.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;
constexpr const char* kRemarkLead = "         rem ";

// What the line rules make of a command file: a UTF-8 byte-order mark at the
// very start is no text, a CR ends a line (taking an LF right after it
// along), a lone LF is an ordinary byte, Ctrl-Z ends the text.
struct InputShape {
  std::size_t lines = 0;
  std::size_t commands = 0;  // lines that begin with COMMAND in capitals
  std::size_t longest = 0;   // characters of the longest line
};

InputShape ShapeOf(std::string_view text) {
  InputShape shape;
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (at < text.size() && text[at] != kCtrlZ) {
    std::size_t start = at;
    while (at < text.size() && text[at] != kCarriageReturn && text[at] != kCtrlZ) ++at;
    std::string_view line = text.substr(start, at - start);
    ++shape.lines;
    if (line.size() > shape.longest) shape.longest = line.size();
    bool command = line.size() >= 7;
    for (std::size_t i = 0; command && i < 7; ++i) {
      command = (line[i] & ~0x20) == "COMMAND"[i];
    }
    if (command) ++shape.commands;
    if (at < text.size() && text[at] == kCarriageReturn) {
      ++at;
      if (at < text.size() && text[at] == kLineFeed) ++at;
    }
  }
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Whatever an input made is freed before the next: a run that leaves more
  // blocks allocated than it found makes the fuzzer look for a leak, which
  // costs far more than the run.
  struct Release {
    ~Release() {
      host::fake::ResetFiles();
      host::fake::Reset(false, false);
    }
  } release;
  host::fake::ResetFiles();
  host::fake::PutFile("T.cmd", input);
  host::fake::Reset(false, false);

  int status = cmdscan::Run("T");

  InputShape shape = ShapeOf(input);
  // The longest remark is 13 blanks and letters and a field of 6.
  bool fits = shape.longest + 19 <= cmdscan::kLineCapacity;
  if (!fits) {
    if (status != cmdscan::kSuccess && status != cmdscan::kFailed) fuzz::Broken("unknown status");
    return 0;
  }
  if (status != cmdscan::kSuccess) fuzz::Broken("a command file that fits was not numbered");
  if (!host::fake::ReportOutput().empty()) fuzz::Broken("a failure was reported");

  std::string written;
  if (!host::fake::GetFile("T.scn", written)) fuzz::Broken("T.scn is missing");
  std::size_t lines = 0;
  std::size_t commands = 0;
  std::string shown;  // the numbered lines as the console should have them
  for (std::size_t at = 0; at < written.size();) {
    std::size_t end = written.find(kCarriageReturn, at);
    if (end == std::string::npos || end + 1 >= written.size() || written[end + 1] != kLineFeed) {
      fuzz::Broken("a line of T.scn does not end with CR LF");
    }
    std::string_view line(written.data() + at, end - at);
    if (line.find(kCtrlZ) != std::string_view::npos) fuzz::Broken("Ctrl-Z in T.scn");
    std::string_view content = line;  // the line without the remark of a numbered one
    if (line.substr(0, 7) == "COMMAND") {
      char field[8];
      std::int16_t number = static_cast<std::int16_t>(commands + 1);
      std::string remark =
          kRemarkLead + std::string(field, cmdscan::FormatNumberField(number, field));
      if (line.size() < remark.size() || line.substr(line.size() - remark.size()) != remark) {
        fuzz::Broken("a COMMAND line without its number");
      }
      content = line.substr(0, line.size() - remark.size());
      ++commands;
      shown.append(line).push_back('\n');
    }
    for (char c : content) {
      if (c >= 'a' && c <= 'z') fuzz::Broken("a small letter in T.scn");
    }
    if (!content.empty() && content.back() == ' ') fuzz::Broken("a trailing blank in T.scn");
    ++lines;
    at = end + 2;
  }
  if (lines != shape.lines) fuzz::Broken("T.scn has another number of lines than T.cmd");
  if (commands != shape.commands) fuzz::Broken("another number of COMMAND lines");
  if (host::fake::DosOutput() != shown) fuzz::Broken("the console shows other lines");
  return 0;
}
