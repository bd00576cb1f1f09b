// Controls of the fake console host that unit tests link in place of the
// POSIX console: a chosen console test and equipment test, a recorded DOS
// channel, a recorded 80 x 25 text screen with attributes and cursor, and a
// scripted keyboard. Files, the environment and programs stay real.
#pragma once

#include <cstdint>
#include <string>

namespace host::fake {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

/// Starts a fresh fake: empty screen (blanks in attribute 0x07), cursor at
/// the top left, nothing recorded, no keys waiting.
void Reset(bool console, bool monochrome);

/// Everything written to the DOS channel so far.
const std::string& DosOutput();

/// Everything written as failure reports (standard error) so far.
const std::string& ReportOutput();

/// Ctrl-Break: BreakPressed answers true from now on.
void PressBreak();

/// The character and the attribute of one screen cell.
char ScreenChar(int row, int column);
std::uint8_t ScreenAttribute(int row, int column);

/// One screen row as text, trailing blanks removed.
std::string ScreenRow(int row);

/// The whole screen as text: every row in full, each followed by a line feed.
std::string ScreenText();

int CursorRow();
int CursorColumn();

/// Queues keys for the keyboard. A key written as the byte 0 followed by a
/// second byte is an extended key. The keys arrive one after the other: only
/// the first in the queue is waiting, so DiscardKeys drops that one key and a
/// ReadKey after it gets the next ("xy" is a key press that shows the cancel
/// prompt, then the answer "y"). ReadKey returns -1 when the queue is empty.
void PressKeys(const std::string& keys);

/// Keys queued and not yet read or discarded.
std::size_t KeysLeft();

/// Makes every further KeyWaiting call answer true after `polls` calls that
/// answer false (the keys are then queued), so that a test can press a key in
/// the middle of a run.
void PressKeysAfter(int polls, const std::string& keys);

/// Thrown by Exit in the fake, so a test can see the status.
struct ExitCalled {
  int status;
};

}  // namespace host::fake
