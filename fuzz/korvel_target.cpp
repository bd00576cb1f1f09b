// Fuzz target of KORVEL: one whole run, through the real run sequence, with
// the fake console (which turns an early stop into an exception) and real
// files in a work directory of the fuzzing process's own.
//
// Input: <console><command line> NUL <source F.QND> [NUL <include INC.QND>]
//   console: 'c' a colour console, 'm' a monochrome console, 'y' or 'n' a
//   colour console on which a key is pressed at the keyboard poll numbered
//   by the length of the command line, and the cancel prompt answered with
//   that letter; any other byte redirected output. The command line follows
//   the source name F, so that a name in it takes the source's place.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/workdir.h"
#include "host/fake_host.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/driver/driver.h"
#include "numbering/labels/labels.h"
#include "numbering/options/options.h"
#include "numbering/output/output.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

// The files of a run stay in the work directory: the link puts these two in
// front of the host's Open and RunProgram (-Wl,--wrap). A path that could
// leave the directory is taken as a file that does not exist, and no program
// is ever started.
extern "C" {
host::File* __real__ZN4host4OpenEPKcNS_8FileModeE(const char* dosPath, host::FileMode mode);

host::File* __wrap__ZN4host4OpenEPKcNS_8FileModeE(const char* dosPath, host::FileMode mode) {
  std::string_view path(dosPath != nullptr ? dosPath : "");
  bool outside =
      path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
  for (std::size_t at = 0; !outside && at < path.size(); ++at) {
    bool componentStart = at == 0 || path[at - 1] == '/' || path[at - 1] == '\\';
    outside = componentStart && path.substr(at, 2) == "..";
  }
  if (outside) return nullptr;
  return __real__ZN4host4OpenEPKcNS_8FileModeE(dosPath, mode);
}

int __wrap__ZN4host10RunProgramEPKcS1_(const char*, const char*) {
  return -1;
}
}

namespace {

// Puts every piece of process-wide state back as it is when the program
// starts, so that each input is a run of its own.
void ResetRun(bool console, bool monochrome) {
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

// The statuses a run can end with: its end (0, 2, 3), an early stop (1, 99)
// or a Fatal diagnostic (10 to 26).
bool KnownStatus(int status) {
  return status == 0 || status == 1 || status == 2 || status == 3 || status == 99 ||
         (status >= 10 && status <= 26);
}

struct RunResult {
  int status;
  std::string console;  // the DOS channel and the screen, row by row
  bool testMode;        // Test was on when the run ended
};

// One run of KORVEL on F.QND with the command line after the name F.
RunResult Run(char mode, std::string commandLine) {
  bool cancel = mode == 'y' || mode == 'n';
  ResetRun(mode == 'c' || mode == 'm' || cancel, mode == 'm');
  if (cancel) host::fake::PressKeysAfter(static_cast<int>(commandLine.size()), {'x', mode});
  char program[] = "korvel";
  char name[] = "F";
  char* argv[] = {program, name, commandLine.data(), nullptr};
  RunResult result;
  try {
    result.status = driver::RunKorvel(commandLine.empty() ? 2 : 3, argv);
  } catch (const host::fake::ExitCalled& exit) {
    result.status = exit.status;
  }
  host::internal::CloseAllOpenFiles();
  labels::ResetLabelStore();  // what a real run never frees
  result.console = host::fake::DosOutput();
  for (int row = 0; row < host::fake::kScreenRows; ++row) {
    result.console += '\n' + host::fake::ScreenRow(row);
  }
  result.testMode = shared::IsOn(shared::Test);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsetenv("KORVEL");  // the options come from the input alone
  std::string_view input(reinterpret_cast<const char*>(data), size);
  char mode = input[0];
  input.remove_prefix(1);
  std::size_t end = input.find('\0');
  std::string commandLine(input.substr(0, end));
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  end = input.find('\0');
  std::string_view mainSource = input.substr(0, end);
  std::string_view include = end == std::string_view::npos ? "" : input.substr(end + 1);
  bool hasInclude = end != std::string_view::npos;

  fuzz::WorkDirectory directory;
  auto writeInputs = [&] {
    directory.Clear();
    directory.Write("F.QND", mainSource);
    if (hasInclude) directory.Write("INC.QND", include);
  };
  writeInputs();
  std::string inputs = directory.Snapshot();

  // Two runs of the same input in one process must leave the same: nothing
  // of a run may depend on what an earlier one left behind.
  RunResult first = Run(mode, commandLine);
  if (!KnownStatus(first.status)) fuzz::Broken("KORVEL ended with a status it never gives");
  std::string files = directory.Snapshot();
  if (first.testMode && files != inputs) fuzz::Broken("a run in Test mode changed files");
  writeInputs();
  RunResult second = Run(mode, commandLine);
  if (second.status != first.status || second.console != first.console) {
    fuzz::Broken("a second run of the same input showed something else");
  }
  if (directory.Snapshot() != files)
    fuzz::Broken("a second run of the same input wrote other files");
  return 0;
}
