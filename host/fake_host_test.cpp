// The fake console that the unit tests of the rest of KORVEL rely on.

#include "host/fake_host.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"

namespace {

namespace fake = host::fake;

// Passes the size along with the pointer, so the text needs no terminator and a zero byte would
// not cut it short.
void Screen(const std::string& text) {
  host::ScreenWrite(text.data(), text.size());
}

TEST(FakeScreen, ControlCharactersMoveTheCursor) {
  // A line feed alone keeps the column, so in "ab\ncd" the c lands in column 2. A backspace at
  // column 0 stays there. Caret forms take two cells: 0x1B ^ 0x40 is '[' and 0x7F ^ 0x40 is '?',
  // which gives 2 + 4 + 2 = 8 columns. The 80th character wraps at once, without waiting for
  // another.
  const struct {
    std::string written;
    std::string row0;
    std::string row1;
    int cursorRow;
    int cursorColumn;
  } kCases[] = {
      {"ab\rc", "cb", "", 0, 1},
      {"ab\ncd", "ab", "  cd", 1, 4},
      {"ab\r\ncd", "ab", "cd", 1, 2},
      {"\bab\b\bX", "Xb", "", 0, 1},
      {"a\ab", "a^Gb", "", 0, 4},  // other control characters in caret form
      {"\x1b]2;x\x7f", "^[]2;x^?", "", 0, 8},
      {"a\tb", "a\tb", "", 0, 3},
      {std::string(80, 'x') + "y", std::string(80, 'x'), "y", 1, 1},
      {std::string(80, 'x'), std::string(80, 'x'), "", 1, 0},
  };
  for (const auto& c : kCases) {
    // The fake's state is static and outlives each case, so without this the text and cursor of
    // the last case would carry over.
    fake::Reset(true, false);
    Screen(c.written);
    EXPECT_EQ(fake::ScreenRow(0), c.row0) << c.written;
    EXPECT_EQ(fake::ScreenRow(1), c.row1) << c.written;
    EXPECT_EQ(fake::CursorRow(), c.cursorRow) << c.written;
    EXPECT_EQ(fake::CursorColumn(), c.cursorColumn) << c.written;
  }
}

TEST(FakeScreen, ScrollsUpPastTheBottomRow) {
  fake::Reset(true, false);
  for (int row = 0; row < fake::kScreenRows; ++row) {
    // The first row has no line break before it, so 25 rows fill the screen exactly and nothing
    // scrolls yet.
    Screen((row ? "\r\nrow" : "row") + std::to_string(row));
  }
  EXPECT_EQ(fake::ScreenRow(0), "row0");
  Screen("\r\nnext");
  EXPECT_EQ(fake::ScreenRow(0), "row1");
  EXPECT_EQ(fake::ScreenRow(fake::kScreenRows - 2), "row24");
  EXPECT_EQ(fake::ScreenRow(fake::kScreenRows - 1), "next");
  EXPECT_EQ(fake::CursorRow(), fake::kScreenRows - 1);

  // Wrapping at the last cell scrolls too.
  Screen("\r" + std::string(80, 'w'));
  EXPECT_EQ(fake::ScreenRow(fake::kScreenRows - 2), std::string(80, 'w'));
  EXPECT_EQ(fake::ScreenRow(fake::kScreenRows - 1), "");
  EXPECT_EQ(fake::CursorRow(), fake::kScreenRows - 1);
  EXPECT_EQ(fake::CursorColumn(), 0);
}

TEST(FakeScreen, CellsKeepTheirAttributes) {
  fake::Reset(true, false);
  host::ScreenSetAttribute(0x0B);
  Screen("ab");
  host::ScreenSetAttribute(0x0A);
  // The backspace only moves the cursor; c then replaces both the character and the attribute of
  // b's cell.
  Screen("\bc");
  EXPECT_EQ(fake::ScreenRow(0), "ac");
  EXPECT_EQ(fake::ScreenAttribute(0, 0), 0x0B);
  EXPECT_EQ(fake::ScreenAttribute(0, 1), 0x0A);
  EXPECT_EQ(fake::ScreenAttribute(0, 2), 0x07);
  EXPECT_EQ(fake::ScreenChar(0, 2), ' ');
}

TEST(FakeScreen, CancelPromptDrawing) {
  fake::Reset(true, false);
  Screen("GAME.QND: 12345678901");
  host::ScreenSetAttribute(15);
  Screen("\rCancel? N");
  // The prompt covers columns 0 to 8 of the 21 written, so the rest of the old line must be
  // blanked from column 9.
  host::ScreenClearToEndOfLine();
  host::ScreenCursorLeft();
  EXPECT_EQ(fake::ScreenRow(0), "Cancel? N");
  EXPECT_EQ(fake::ScreenAttribute(0, 15), 15);  // cleared in the current attribute
  EXPECT_EQ(fake::CursorColumn(), 8);
  Screen("Y");
  EXPECT_EQ(fake::ScreenRow(0), "Cancel? Y");

  host::ScreenSetAttribute(0x0A);
  Screen("\r");
  host::ScreenClearToEndOfLine();
  EXPECT_EQ(fake::ScreenRow(0), "");
  // At column 0 the cursor stays and does not go back to the row above.
  host::ScreenCursorLeft();
  EXPECT_EQ(fake::CursorColumn(), 0);
}

TEST(FakeHost, ResetChoosesTheTestsAndClearsTheRecord) {
  fake::Reset(true, false);
  host::DosWrite("dos\n", 4);
  Screen("screen");
  fake::PressKeys("k");
  EXPECT_EQ(fake::DosOutput(), "dos\n");
  EXPECT_TRUE(host::StdoutIsConsole());
  EXPECT_FALSE(host::MonochromeDisplay());

  fake::Reset(false, true);
  EXPECT_EQ(fake::DosOutput(), "");
  EXPECT_EQ(fake::ScreenRow(0), "");
  EXPECT_EQ(fake::CursorColumn(), 0);
  EXPECT_EQ(fake::KeysLeft(), 0u);
  EXPECT_FALSE(host::StdoutIsConsole());
  EXPECT_TRUE(host::MonochromeDisplay());
}

TEST(FakeKeyboard, ExtendedKeysComeBackAsZero) {
  fake::Reset(true, false);
  EXPECT_FALSE(host::KeyWaiting());
  EXPECT_EQ(host::ReadKey(), -1);
  // The explicit length keeps the zero byte, where a plain literal would end at "a".
  fake::PressKeys(std::string("a\0;b", 4));
  EXPECT_TRUE(host::KeyWaiting());
  EXPECT_EQ(host::ReadKey(), 'a');
  EXPECT_EQ(host::ReadKey(), 0);
  // Reading the 0 also took its second byte, ';', so only b is left.
  EXPECT_EQ(fake::KeysLeft(), 1u);
  EXPECT_EQ(host::ReadKey(), 'b');
  EXPECT_FALSE(host::KeyWaiting());
}

TEST(FakeKeyboard, DiscardDropsTheWaitingKeyOnly) {
  fake::Reset(true, false);
  fake::PressKeys("xy");
  host::DiscardKeys();
  EXPECT_EQ(host::ReadKey(), 'y');
  fake::PressKeys(std::string("\0Dn", 3));
  host::DiscardKeys();
  EXPECT_EQ(host::ReadKey(), 'n');
}

TEST(FakeKeyboard, KeysPressedAfterSomePolls) {
  fake::Reset(true, false);
  // The keys stay out of the queue while the count runs from 2 to 0; the third poll queues them
  // and answers true.
  fake::PressKeysAfter(2, "zy");
  EXPECT_FALSE(host::KeyWaiting());
  EXPECT_FALSE(host::KeyWaiting());
  EXPECT_EQ(fake::KeysLeft(), 0u);
  EXPECT_TRUE(host::KeyWaiting());
  EXPECT_EQ(fake::KeysLeft(), 2u);
  // Polling takes no key, and the spent count does not queue them twice.
  EXPECT_TRUE(host::KeyWaiting());
}

}  // namespace
