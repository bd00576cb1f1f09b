// For the unit tests and the fuzz targets, which make many runs in one
// process: every piece of KORVEL's process-wide state put back as it is when
// the program starts, against the fake console.
#pragma once

#include "host/fake_host.h"
#include "host/host_internal.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/options/options.h"
#include "numbering/output/output.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace support {

/// A fresh process: a fake terminal (`console`, in colour unless
/// `monochrome`) or redirected output, no files read, and every subsystem at
/// its start-up state.
inline void ResetProcess(bool console, bool monochrome) {
  host::fake::Reset(console, monochrome);
  host::internal::ForgetFilesRead();
  console::ResetConsole();
  console::ResetDiagnostics();
  shared::ResetOptions();
  options::ResetParser();
  shared::ResetPhase();
  shared::ResetPosition();
  source::ResetSource();
  labels::ResetLabelStore();
  output::ResetOutput();
}

/// ResetProcess, and the initial video method chosen as at start-up: for the
/// tests of one subsystem, which start no run.
inline void StartProcess(bool console, bool monochrome) {
  ResetProcess(console, monochrome);
  console::ChooseInitialVideo();
}

}  // namespace support
