// The console, the keyboard and the process for unit tests: everything is
// recorded or scripted in memory (controls in fake_host.h). Files and child
// programs stay the real ones of files_posix.cpp.

#include "host/fake_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <type_traits>

#include "host/host.h"
#include "host/host_internal.h"

namespace host {

namespace {

constexpr std::uint8_t kBlankAttribute = 0x07;

struct Cell {
  char character;
  std::uint8_t attribute;
};

struct FakeState {
  bool console = true;
  bool monochrome = false;
  std::string dosOutput;
  std::string reportOutput;
  bool breakPressed = false;
  Cell screen[fake::kScreenRows][fake::kScreenColumns];
  int row = 0;
  int column = 0;
  std::uint8_t attribute = kBlankAttribute;
  std::deque<char> keys;
  int pollsBeforeKeys = -1;  // KeyWaiting calls still to answer false; -1 none pending
  std::string keysAfterPolls;
};

void BlankRow(Cell* row, int from) {
  std::fill(row + from, row + fake::kScreenColumns, Cell{' ', kBlankAttribute});
}

// A blank screen, copied in one piece by Reset (a fuzz target resets for
// every run, and a cell by cell loop is slow under the sanitizers).
const FakeState& BlankState() {
  static const FakeState blank = [] {
    FakeState fresh;
    for (auto& row : fresh.screen) BlankRow(row, 0);
    return fresh;
  }();
  return blank;
}

FakeState& State() {
  static FakeState state = [] {
    FakeState fresh;
    for (auto& row : fresh.screen) BlankRow(row, 0);
    return fresh;
  }();
  return state;
}

void NextRow(FakeState& s) {
  if (++s.row < fake::kScreenRows) return;
  std::copy(&s.screen[1][0], &s.screen[0][0] + fake::kScreenRows * fake::kScreenColumns,
            &s.screen[0][0]);
  BlankRow(s.screen[fake::kScreenRows - 1], 0);
  s.row = fake::kScreenRows - 1;
}

bool InRange(int row, int column) {
  return row >= 0 && row < fake::kScreenRows && column >= 0 && column < fake::kScreenColumns;
}

}  // namespace

// ---- Controls -------------------------------------------------------------------

void fake::Reset(bool console, bool monochrome) {
  // Field by field: a fresh FakeState would allocate its key queue anew,
  // and fuzz targets reset for every run.
  FakeState& s = State();
  s.console = console;
  s.monochrome = monochrome;
  std::string().swap(s.dosOutput);
  std::string().swap(s.reportOutput);
  s.breakPressed = false;
  static_assert(std::is_trivially_copyable_v<Cell>);
  std::memcpy(s.screen, BlankState().screen, sizeof s.screen);
  s.row = s.column = 0;
  s.attribute = kBlankAttribute;
  s.keys.clear();
  s.pollsBeforeKeys = -1;
  s.keysAfterPolls.clear();
}

const std::string& fake::DosOutput() {
  return State().dosOutput;
}

const std::string& fake::ReportOutput() {
  return State().reportOutput;
}

void fake::PressBreak() {
  State().breakPressed = true;
}

char fake::ScreenChar(int row, int column) {
  return InRange(row, column) ? State().screen[row][column].character : '\0';
}

std::uint8_t fake::ScreenAttribute(int row, int column) {
  return InRange(row, column) ? State().screen[row][column].attribute : 0;
}

std::string fake::ScreenRow(int row) {
  if (row < 0 || row >= kScreenRows) return {};
  std::string text(kScreenColumns, ' ');
  for (int column = 0; column < kScreenColumns; ++column) {
    text[static_cast<std::size_t>(column)] = State().screen[row][column].character;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string fake::ScreenText() {
  std::string text(kScreenRows * (kScreenColumns + 1), '\n');
  std::size_t at = 0;
  for (const auto& row : State().screen) {
    for (const Cell& cell : row) text[at++] = cell.character;
    ++at;
  }
  return text;
}

int fake::CursorRow() {
  return State().row;
}
int fake::CursorColumn() {
  return State().column;
}

void fake::PressKeys(const std::string& keys) {
  State().keys.insert(State().keys.end(), keys.begin(), keys.end());
}

std::size_t fake::KeysLeft() {
  return State().keys.size();
}

void fake::PressKeysAfter(int polls, const std::string& keys) {
  State().pollsBeforeKeys = std::max(polls, 0);
  State().keysAfterPolls = keys;
}

// ---- Process --------------------------------------------------------------

void Start() {}

void Exit(int status) {
  FlushConsole();
  internal::CloseAllOpenFiles();
  throw fake::ExitCalled{status};
}

void StartPlain() {}

bool BreakPressed() {
  return State().breakPressed;
}

std::int64_t ClockMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- Console ---------------------------------------------------------------

bool StdoutIsConsole() {
  return State().console;
}

bool MonochromeDisplay() {
  return State().monochrome;
}

void DosWrite(const char* text, std::size_t length) {
  State().dosOutput.append(text, length);
}

namespace {

void PutCell(FakeState& s, char character) {
  s.screen[s.row][s.column] = Cell{character, s.attribute};
  if (++s.column == fake::kScreenColumns) {
    s.column = 0;
    NextRow(s);
  }
}

}  // namespace

void ScreenWrite(const char* text, std::size_t length) {
  FakeState& s = State();
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\r':
        s.column = 0;
        break;
      case '\n':
        NextRow(s);
        break;
      case '\b':
        if (s.column > 0) --s.column;
        break;
      default:
        // Control characters in caret form, as on a real terminal.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
          PutCell(s, '^');
          PutCell(s, static_cast<char>(c ^ 0x40));
        } else {
          PutCell(s, static_cast<char>(c));
        }
    }
  }
}

void ScreenSetAttribute(std::uint8_t attribute) {
  State().attribute = attribute;
}

void ScreenClearToEndOfLine() {
  FakeState& s = State();
  std::fill(s.screen[s.row] + s.column, s.screen[s.row] + fake::kScreenColumns,
            Cell{' ', s.attribute});
}

void ScreenCursorLeft() {
  FakeState& s = State();
  if (s.column > 0) --s.column;
}

void FlushConsole() {}

bool ReportIsConsole() {
  return State().console;  // one terminal for both streams
}

void ReportWrite(const char* text, std::size_t length) {
  State().reportOutput.append(text, length);
}

// ---- Keyboard ---------------------------------------------------------------

bool KeyWaiting() {
  FakeState& s = State();
  if (s.pollsBeforeKeys > 0) {
    --s.pollsBeforeKeys;
    return false;
  }
  if (s.pollsBeforeKeys == 0) {
    s.pollsBeforeKeys = -1;
    fake::PressKeys(s.keysAfterPolls);
  }
  return !s.keys.empty();
}

namespace {

/// Takes the next key from the queue: its byte, or 0 for an extended key
/// (whose second byte goes with it); -1 when none is left.
int TakeKey() {
  std::deque<char>& keys = State().keys;
  if (keys.empty()) return -1;
  unsigned char key = static_cast<unsigned char>(keys.front());
  keys.pop_front();
  if (key == 0 && !keys.empty()) keys.pop_front();
  return key;
}

}  // namespace

void DiscardKeys() {
  TakeKey();
}

int ReadKey() {
  return TakeKey();
}

// ---- Child programs -----------------------------------------------------------

void internal::BeforeChildProgram() {}
void internal::AfterChildProgram() {}

}  // namespace host
