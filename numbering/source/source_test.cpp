// The keyboard cancel prompt, against the fake host's keyboard and screen.
#include "numbering/source/source.h"

#include <gtest/gtest.h>

#include <string>

#include "host/fake_host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/support/fresh_process.h"

namespace {

namespace fake = host::fake;

using support::StartProcess;

TEST(CancelPrompt, AnyOtherKeyGoesOn) {
  // The second input holds a NUL byte after the x, followed by one more byte. Both bytes must be
  // consumed along with the x, which the KeysLeft check below proves.
  for (const char* keys : {"xn", "x\0;"}) {
    StartProcess(true, false);
    // The length is passed by hand because a std::string built from the pointer alone would stop
    // at the NUL and press only the x.
    fake::PressKeys(std::string(keys, keys[1] == '\0' ? 3 : 2));
    source::CheckCancel();
    EXPECT_EQ(fake::ScreenRow(0), "");
    EXPECT_EQ(fake::KeysLeft(), 0u);
  }
}

TEST(CancelPrompt, YesClosesAndEndsWith99EvenWhenRedirected) {
  StartProcess(false, false);
  fake::PressKeys("xy");
  // The fake host throws ExitCalled where the real one would end the process, so reaching FAIL
  // means that the prompt returned.
  try {
    source::CheckCancel();
    FAIL() << "the run went on";
  } catch (const fake::ExitCalled& exit) {
    EXPECT_EQ(exit.status, 99);
  }
  EXPECT_EQ(fake::ScreenRow(0), "Cancel? Y");
  EXPECT_EQ(fake::ScreenAttribute(0, 0), 15u);
  // Output is redirected in this test, yet the prompt must land on the screen and leave nothing in
  // the redirected text.
  EXPECT_EQ(fake::DosOutput(), "");
}

TEST(CancelPrompt, NoKeyNoPrompt) {
  StartProcess(true, false);
  source::CheckCancel();
  EXPECT_EQ(fake::ScreenRow(0), "");
}

}  // namespace
