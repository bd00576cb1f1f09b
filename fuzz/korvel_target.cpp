// Fuzz target of KORVEL: one whole run, through the real run sequence, with
// the fake console (which turns an early stop into an exception) and the
// files in memory (fake_files.h), so that a run makes no system call.
//
// Input: <console><command line> NUL <source F.QND> [NUL <include INC.QND>]
//   console: 'c' a colour console, 'm' a monochrome console, 'y' or 'n' a
//   colour console on which a key is pressed at the keyboard poll numbered
//   by the length of the command line, and the cancel prompt answered with
//   that letter; any other byte redirected output. The same letters in
//   capitals: the same console, and every program started (/G, /R) succeeds;
//   else none is found. The command line follows the source name F, so that
//   a name in it takes the source's place.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/broken.h"
#include "host/fake_files.h"
#include "host/fake_host.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/driver/driver.h"
#include "numbering/labels/labels.h"
#include "numbering/options/options.h"
#include "numbering/output/output.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"
#include "numbering/support/fresh_process.h"

namespace {

// The statuses a run can end with: its end (0, 2, 3), an early stop (1, 99)
// or a Fatal diagnostic (10 to 26).
bool KnownStatus(int status) {
  return status == 0 || status == 1 || status == 2 || status == 3 || status == 99 ||
         (status >= 10 && status <= 26);
}

struct RunResult {
  int status;
  std::string console;  // the DOS channel and the screen
  bool testMode;        // Test was on when the run ended
};

// One run of KORVEL on F.QND with the command line after the name F.
// With `keepConsole` the console's text is kept for comparing; with
// `oneAtATime` every line's references are replaced one at a time.
RunResult Run(char console, std::string commandLine, bool keepConsole, bool oneAtATime) {
  bool programsSucceed = console >= 'A' && console <= 'Z';
  char mode = programsSucceed ? static_cast<char>(console - 'A' + 'a') : console;
  bool cancel = mode == 'y' || mode == 'n';
  // Each input is a run of its own.
  support::ResetProcess(mode == 'c' || mode == 'm' || cancel, mode == 'm');
  host::fake::SetProgramStatus(programsSucceed ? 0 : -1);
  output::ReplaceOneAtATime(oneAtATime);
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
  if (keepConsole) result.console = host::fake::DosOutput() + '\n' + host::fake::ScreenText();
  result.testMode = shared::IsOn(shared::Test);
  return result;
}

// The second run of an input costs as much as the first. The fuzzer makes
// it for one input in kSecondRunEvery, chosen by the input's bytes so that an
// input found to differ differs again when it is run alone; a replay of the
// corpus and the regression cases makes it for every input.
#ifndef KORVEL_FUZZ_SECOND_RUN_EVERY
#define KORVEL_FUZZ_SECOND_RUN_EVERY 1
#endif
constexpr std::uint32_t kSecondRunEvery = KORVEL_FUZZ_SECOND_RUN_EVERY;

bool RunsTwice(std::string_view input) {
  std::uint32_t hash = 2166136261u;
  for (char byte : input) hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619u;
  return hash % kSecondRunEvery == 0;
}

// A watcher that checks what it is told: files entered and left in pairs,
// every place within a line, every label one that the store holds.
int FilesOpen = 0;

void CheckPlace(int line, int column, int length) {
  if (line <= 0 || column < 0 || length < 0 || column + length > shared::kLineSize) {
    fuzz::Broken("a watcher was told of a place outside the line");
  }
}

void CheckLabel(int kind, int index) {
  if (kind < 0 || kind >= labels::kKindCount || index < 0 ||
      index >= labels::LabelStore[kind].count) {
    fuzz::Broken("a watcher was told of a label the store does not hold");
  }
}

constexpr shared::Observer kChecks = {
    [](const char*) { ++FilesOpen; },
    [] {
      if (--FilesOpen < 0) fuzz::Broken("a watcher was told of a file left that was never entered");
    },
    [](int line, int start, const shared::LineOptions&) { CheckPlace(line, start, 0); },
    [](int kind, int index, int line, int column, int length) {
      CheckLabel(kind, index);
      CheckPlace(line, column, length);
    },
    [](int index, int line, int column, int length) {
      CheckLabel(labels::Define, index);
      CheckPlace(line, column, length);
    },
    [](int kind, int index, int line, const shared::Origin& name) {
      CheckLabel(kind, index);
      CheckPlace(line, name.column, name.length);
    },
    [](int, int, const char*, int, const char* offendingText) {
      shared::Origin where;
      if (source::OriginOf(offendingText, where)) CheckPlace(1, where.column, where.length);
    },
    [](int line, int column, int length, int) { CheckPlace(line, column, length); },
    [](int line) { CheckPlace(line, 0, 0); },
    [](int number, int line, int column) {
      if (number < 1 || number > 500) fuzz::Broken("a short-cut message numbered out of range");
      CheckPlace(line, column, 0);
    },
};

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

  auto writeInputs = [&] {
    host::fake::ResetFiles();
    host::fake::PutFile("F.QND", mainSource);
    if (hasInclude) host::fake::PutFile("INC.QND", include);
  };
  bool twice = RunsTwice(std::string_view(reinterpret_cast<const char*>(data), size));
  writeInputs();

  // Two runs of the same input in one process must leave the same: nothing
  // of a run may depend on what an earlier one left behind.
  RunResult first = Run(mode, commandLine, true, false);
  if (!KnownStatus(first.status)) fuzz::Broken("KORVEL ended with a status it never gives");
  std::string files = host::fake::FilesSnapshot();
  if (first.testMode) {
    writeInputs();
    if (files != host::fake::FilesSnapshot()) fuzz::Broken("a run in Test mode changed files");
  }
  if (twice) {
    // The second run reads its files a byte at a time, so that nearly every
    // line is copied, and replaces the references of every line one at a
    // time: neither a line handed over in place nor the single pass of the
    // replacements may make a difference.
    writeInputs();
    host::fake::SetReadSize(1);
    RunResult second = Run(mode, commandLine, true, true);
    if (second.status != first.status || second.console != first.console) {
      fuzz::Broken("a second run of the same input showed something else");
    }
    if (host::fake::FilesSnapshot() != files) {
      fuzz::Broken("a second run of the same input wrote other files");
    }
  }
  // A watched run takes other ways through the passes (each reference
  // replaced on its own): what it shows and writes must be the same.
  writeInputs();
  FilesOpen = 0;
  shared::Watch(kChecks);
  RunResult watched = Run(mode, commandLine, true, false);
  shared::Watch({});
  if (watched.status != first.status || watched.console != first.console) {
    fuzz::Broken("a watched run of the input showed something else");
  }
  if (host::fake::FilesSnapshot() != files)
    fuzz::Broken("a watched run of the input wrote other files");

  // Whatever an input made is freed before the next: a run that leaves more
  // blocks allocated than it found makes the fuzzer look for a leak, which
  // costs far more than the run.
  host::fake::ResetFiles();
  host::fake::Reset(false, false);
  return 0;
}
