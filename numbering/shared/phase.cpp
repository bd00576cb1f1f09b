/*
 * Holds the run's phase; EnterPhase accepts phases in any order.
 */
#include "numbering/shared/phase.h"

namespace shared {

Phase CurrentPhase = Phase::Startup;

void EnterPhase(Phase phase) {
  CurrentPhase = phase;
}

void ResetPhase() {
  CurrentPhase = Phase::Startup;
}

}  // namespace shared
