// The console channels and the diagnostic line, against the fake host: the
// screen channel's attributes and cursor, which standard output cannot show.
#include "numbering/console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/fake_host.h"
#include "numbering/console/diagnostics.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/support/fresh_process.h"

namespace {

using console::ColourRole;
namespace fake = host::fake;

using support::StartProcess;

// Sets the Video method as the option parser does.
void UseVideo(const char* method) {
  // Storing the text changes no channel by itself; ApplyVideoMethod reads it back and goes by its
  // first letter.
  shared::SetText(shared::Video, method);
  console::ApplyVideoMethod();
}

struct RoleCase {
  ColourRole role;
  unsigned colour;
  unsigned monochrome;
};

// In the order of ColourRole, because the test below uses a row's index as the screen row to look
// at. Bit 0x08 means bright, so Heading is bright in colour (0x0B) but not in monochrome (0x07).
constexpr RoleCase kRoles[] = {
    {ColourRole::Plain, 0x03, 0x07},     {ColourRole::Key, 0x0B, 0x0F},
    {ColourRole::Parameter, 0x09, 0x09}, {ColourRole::Heading, 0x0B, 0x07},
    {ColourRole::Progress, 0x0A, 0x07},  {ColourRole::Warning, 0x0E, 0x0F},
    {ColourRole::Error, 0x0C, 0x0F},     {ColourRole::Fatal, 0x0D, 0x0F},
};

TEST(ScreenChannel, EachRoleWritesItsAttributeInBothColumns) {
  for (bool monochrome : {false, true}) {
    // A new process for each column: SetRole skips a role that is already current, and the screen
    // rows must count from 0 again.
    StartProcess(true, monochrome);
    for (const RoleCase& row : kRoles) {
      console::SetRole(row.role);
      // LineBreak goes in as an argument because ConsolePrint knows it by its pointer and lets its
      // control characters through.
      console::ConsolePrint("x%s", console::LineBreak);
    }
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE("role " + std::to_string(i) + (monochrome ? " mono" : " colour"));
      EXPECT_EQ(fake::ScreenChar(i, 0), 'x');
      EXPECT_EQ(fake::ScreenAttribute(i, 0), monochrome ? kRoles[i].monochrome : kRoles[i].colour);
    }
    EXPECT_EQ(fake::CursorRow(), 8);
    EXPECT_EQ(fake::CursorColumn(), 0);
    EXPECT_EQ(fake::DosOutput(), "");
  }
}

TEST(ScreenChannel, LineBreakIsCarriageReturnAndLineFeed) {
  StartProcess(true, false);
  EXPECT_STREQ(console::LineBreak, "\r\n");
  // A bare CR in the format itself moves the cursor back to column 0 of the same row, so Z
  // replaces the a and the cursor ends at 1.
  console::ConsolePrint("abc\rZ");
  EXPECT_EQ(fake::ScreenRow(0), "Zbc");
  EXPECT_EQ(fake::CursorColumn(), 1);
}

TEST(ScreenChannel, HelpTextMarksSwitchRolesAndAreNotPrinted) {
  StartProcess(true, false);
  console::PrintMarked(shared::HelpTexts[shared::KeywordDelimiter]);
  EXPECT_EQ(fake::ScreenRow(0), "Make C the new directive keyword delimiter.");
  EXPECT_EQ(fake::ScreenAttribute(0, 0), 0x03u);  // Plain
  // Columns count without the mark bytes: "Make " fills 0 to 4, so the marked letter is at 5, and
  // Plain is back by 7.
  EXPECT_EQ(fake::ScreenAttribute(0, 5), 0x0Bu);  // Key: the parameter letter
  EXPECT_EQ(fake::ScreenAttribute(0, 7), 0x03u);
}

TEST(AnsiMethod, SameRoleTwiceWritesOneSequence) {
  StartProcess(false, true);
  UseVideo("ANSI");
  console::SetRole(ColourRole::Heading);
  console::SetRole(ColourRole::Heading);
  console::SetRole(ColourRole::Parameter);
  // Heading is 0x07, foreground 37 on background 40; Parameter is 0x09, whose low three bits give
  // 34 and whose bit 0x08 adds ";1". The second Heading is already the current role and writes
  // nothing.
  EXPECT_EQ(fake::DosOutput(), "\x1b[0;37;40m\x1b[0;34;40;1m");
}

// ---- Diagnostics ----------------------------------------------------------------

std::string Report(console::Diagnostic number, const char* argument, const char* text) {
  // Only what this report adds is returned, so several reports can follow one another in one
  // process.
  std::size_t before = fake::DosOutput().size();
  console::ReportDiagnostic(number, argument, text);
  return fake::DosOutput().substr(before);
}

void AtLine(const char* file, int line) {
  shared::SetPosition(file, static_cast<std::int16_t>(line));
}

TEST(Diagnostics, LineLayoutAndCutting) {
  StartProcess(false, false);
  AtLine("GAME.QND", 12);
  // The text has room for 29 characters: 29 come out whole, while of 30 the first 26 are kept and
  // "..." is added, which makes 29 again.
  struct {
    console::Diagnostic number;
    const char* argument;
    const char* text;
    const char* expected;
  } cases[] = {
      {console::LabelNotDefined, nullptr, "[lamp]",
       "Error:   GAME.QND     @  12 (Label not defined) : [lamp]\n"},
      {console::NoClosingMessageDelimiter, nullptr, "x",
       "Warning: GAME.QND     @  12 (No closing m-delim): x\n"},
      {console::NullLabel, nullptr, "12345678901234567890123456789",
       "Error:   GAME.QND     @  12 (Null label)        : 12345678901234567890123456789\n"},
      {console::NullLabel, nullptr, "123456789012345678901234567890",
       "Error:   GAME.QND     @  12 (Null label)        : 12345678901234567890123456...\n"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Report(row.number, row.argument, row.text), row.expected);
  }
  EXPECT_TRUE(console::ErrorsFound);
  // The count runs on over all four reports: the three errors are in it and the warning is not.
  EXPECT_EQ(console::LabelsNotConverted, 3);
}

TEST(Diagnostics, KeywordDelimiterInMessagesAndUncountedErrors) {
  StartProcess(false, false);
  AtLine("A.QND", 1);
  shared::SetText(shared::KeywordDelimiter, "!");
  EXPECT_EQ(Report(console::NoDefineLabel, nullptr, "!DEFINE x"),
            "Error:   A.QND        @   1 (No !DEFINE label)  : !DEFINE x\n");
  // This report is printed as an error too, yet it leaves the count of labels alone.
  EXPECT_EQ(console::LabelsNotConverted, 0);
}

TEST(Diagnostics, SuppressedWarningChangesNothing) {
  StartProcess(false, false);
  shared::SetSwitch(shared::Warnings, 0);
  EXPECT_EQ(Report(console::OptionIgnored, nullptr, "+B"), "");
  EXPECT_FALSE(console::ErrorsFound);
}

TEST(Diagnostics, FatalEndsTheRunWithNumberPlusOne) {
  using Reporter = void (*)(console::Diagnostic, const char*, const char*);
  const Reporter kReporters[] = {
      console::ReportDiagnostic,
      [](console::Diagnostic number, const char* argument, const char* text) {
        console::ReportFatal(number, argument, text);
      },
  };
  for (Reporter report : kReporters) {
    StartProcess(false, false);
    AtLine("GAME.QND", 3);
    // The fake host throws where a real exit would not return, so the output and the count can
    // still be checked afterwards.
    try {
      report(console::DiskFull, nullptr, "line");
      FAIL() << "a fatal diagnostic returned";
    } catch (const fake::ExitCalled& exit) {
      EXPECT_EQ(exit.status, 26);
    }
    EXPECT_EQ(fake::DosOutput(), "Fatal:   GAME.QND     @   3 (Disk full)         : line\n");
    EXPECT_EQ(console::LabelsNotConverted, 0);
  }
}

}  // namespace
