// The Video option through the option parser, and the option warnings,
// against the fake host.
#include "numbering/options/options.h"

#include <gtest/gtest.h>

#include "host/fake_host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/support/fresh_process.h"

namespace {

using console::ColourRole;
namespace fake = host::fake;

using support::StartProcess;

// Each method prints its own text, so the joined output shows which one strayed from the DOS
// channel; the empty screen row shows that nothing was written twice.
TEST(VideoMethods, RedirectedOutputStaysOnTheDosChannel) {
  StartProcess(false, false);
  for (const char* method : {"/V BIOS", "/V FAST", "/V COLOR", "/V MONO"}) {
    options::ParseOptions(method);
    console::ConsolePrint("%s;", method);
  }
  EXPECT_EQ(fake::DosOutput(), "/V BIOS;/V FAST;/V COLOR;/V MONO;");
  EXPECT_EQ(fake::ScreenRow(0), "");
}

TEST(VideoMethods, AnsiThenBiosOnTheConsoleUsesTheScreenWithoutEscapes) {
  StartProcess(true, false);
  options::ParseOptions("/V ANSI");
  console::SetRole(ColourRole::Error);
  console::ConsolePrint("a");
  // The escape resets the attributes, then sets red on black and bold.
  EXPECT_EQ(fake::DosOutput(), "\x1b[0;31;40;1ma");
  options::ParseOptions("/V BIOS");
  console::SetRole(ColourRole::Warning);
  console::ConsolePrint("b");
  // Unchanged since the first check: after the switch neither the text nor an escape reaches the
  // DOS channel. The attribute 0x0E below is yellow on black.
  EXPECT_EQ(fake::DosOutput(), "\x1b[0;31;40;1ma");
  EXPECT_EQ(fake::ScreenChar(0, 0), 'b');
  EXPECT_EQ(fake::ScreenAttribute(0, 0), 0x0Eu);
}

// The single letter C is enough to choose the colour method. The "c" lands in the first screen
// cell because "d" went to the DOS channel only; 0x0A is light green on black.
TEST(VideoMethods, DosThenColorOnTheConsoleGoesBackToTheScreenInColour) {
  StartProcess(true, true);
  options::ParseOptions("/V DOS");
  console::ConsolePrint("d");
  options::ParseOptions("/V C");
  console::SetRole(ColourRole::Progress);
  console::ConsolePrint("c");
  EXPECT_EQ(fake::DosOutput(), "d");
  EXPECT_EQ(fake::ScreenChar(0, 0), 'c');
  EXPECT_EQ(fake::ScreenAttribute(0, 0), 0x0Au);
}

// V is a Text option with nothing after its key letter, so the parser takes the next word, E, as
// its parameter. OptionWarned matters beyond the message: with it set, ShowUsage prints even after
// a listing.
TEST(VideoMethods, UnknownLetterWarnsAndChangesNothing) {
  StartProcess(false, false);
  options::ParseOptions("/V E");
  EXPECT_EQ(fake::DosOutput(), "\nWarning: Unrecognized video method: E\n");
  EXPECT_TRUE(console::OptionWarned);
}

// The phase and position are set before parsing, since the warning takes its file and line from
// them.
TEST(Diagnostics, OptionWarningFromTheSourceShowsFileAndLine) {
  StartProcess(false, false);
  shared::EnterPhase(shared::Phase::Scanning);
  shared::SetPosition("GAME.QND", 7);
  options::ParseOptions("/Z");
  EXPECT_EQ(fake::DosOutput(), "Warning: GAME.QND     @   7 Unrecognized option: /Z\n");
}

}  // namespace
