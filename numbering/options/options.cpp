/*
 * Carries an option change over to the switches that exclude it, so that Test is not left on
 * beside a newly set Generate or Run, and applies a new video method.
 */
#include "numbering/options/options.h"

#include "numbering/console/console.h"

namespace options {

using namespace shared;

void ApplyOptionEffects(Option option) {
  switch (option) {
    case Generate:
      if (IsOn(Generate)) {
        SetSwitch(Test, 0);
      } else {
        // Turning Generate off takes Run with it.
        SetSwitch(Run, 0);
      }
      break;
    case Run:
      if (IsOn(Run)) SetSwitch(Test, 0);
      break;
    case Test:
      if (IsOn(Test)) {
        SetSwitch(Generate, 0);
        SetSwitch(Run, 0);
      }
      break;
    case Video:
      console::ApplyVideoMethod();
      break;
    default:
      break;
  }
}

}  // namespace options
