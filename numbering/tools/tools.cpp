/*
 * Starts the game compiler on the current source, then the runner if it was asked for, and prints
 * the progress and failure messages. InvokeTools picks the program names from the options and
 * calls StartTool for each, which announces the program and passes it to InvokeProgram. A negative
 * status means that the program never started, zero that it succeeded, and a positive one that it
 * ran and failed.
 */
#include "numbering/tools/tools.h"

#include <cstdio>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/output/output.h"
#include "numbering/shared/option_values.h"
#include "numbering/source/source.h"

namespace tools {

using console::ColourRole;
using console::ConsolePrint;
using console::LineBreak;
using console::SetRole;

namespace {

// The compiler and the runner, by version (small, big).
constexpr const char* ToolNames[4] = {"VALTOR", "VALTORB", "MIRRA", "MIRRAB"};

// A negative status is explained here and then handed on, so callers must not report it a second
// time.
int InvokeProgram(const char* name, const char* argument) {
  host::ProgramFailure failure;
  int status = host::RunProgram(name, argument, &failure);
  if (status >= 0) return status;
  SetRole(ColourRole::Error);
  if (failure.batchArgument) {
    ConsolePrint(
        "Unable to invoke %s for %s: a batch file is started only for a name of letters, digits "
        "and _ - ~ $ # @%s",
        failure.found.c_str(), argument, LineBreak);
    return status;
  }
  ConsolePrint("Unable to invoke %s (not found or insufficient memory)%s", name, LineBreak);
  if (failure.dosProgram) {
    SetRole(ColourRole::Plain);
    ConsolePrint(
        "Hint: %s is a DOS program, which this system cannot run directly: see \"Compiling and "
        "playing the game\" in the README (DOSBox).%s",
        failure.found.c_str(), LineBreak);
  }
  return status;
}

void DeleteIntermediate(const char* extension) {
  host::Delete(source::DerivedPath(extension));
}

// Announces and starts one program; a program that ran and failed is
// reported here. Returns its status as InvokeProgram does.
int StartTool(const char* name) {
  SetRole(ColourRole::Heading);
  ConsolePrint("%sInvoking %s...%s", LineBreak, name, LineBreak);
  int status = InvokeProgram(name, source::SourceName);
  // Only a positive status is reported here, since InvokeProgram has already printed its message
  // for a negative one.
  if (status > 0) {
    SetRole(ColourRole::Error);
    ConsolePrint("%sError(s), %s unsuccessful%s", LineBreak, name, LineBreak);
  }
  return status;
}

}  // namespace

bool InvokeTools() {
  bool generate = shared::IsOn(shared::Generate);
  bool run = shared::IsOn(shared::Run);
  if (!generate && !run) return true;
  // Version() must be 0 or 1: it picks within the first pair for the compiler and, with 2 added,
  // within the second pair for the runner. Version 1 gives VALTORB and MIRRAB.
  const char* compiler = ToolNames[shared::Version()];
  const char* runner = ToolNames[2 + shared::Version()];
  // Errors in the source stop both programs from starting, but the result is still true because no
  // program was started and failed.
  if (console::ErrorsFound) {
    SetRole(ColourRole::Error);
    ConsolePrint("%sError(s) found, %s aborted.%s", LineBreak, compiler, LineBreak);
    return true;
  }
  // Leaving here keeps the intermediate files, which are deleted only after the compiler has
  // succeeded.
  if (StartTool(compiler) != 0) return false;
  SetRole(ColourRole::Heading);
  ConsolePrint("%s Compiled successfully; deleting intermediate files...%s", source::SourceName,
               LineBreak);
  for (output::OutputFile file : {output::Dat, output::Cmd, output::Msg}) {
    DeleteIntermediate(output::OutputExtensions[file]);
  }
  // Run without Generate still compiles first; Generate without Run ends here with true.
  return !run || StartTool(runner) == 0;
}

}  // namespace tools
