#include "numbering/driver/driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/options/options.h"
#include "numbering/output/output.h"
#include "numbering/source/source.h"
#include "numbering/tools/tools.h"

namespace driver {

Phase CurrentPhase = Phase::Startup;

namespace {

// The exit statuses of a run that reaches its end.
constexpr int kClean = 0;
constexpr int kErrorsShown = 2;
constexpr int kToolFailed = 3;

// Joins the arguments with one blank between two. The parser takes a text of
// any length in pieces, so nothing of a long command line is lost.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

void PrepareWritingPass() {
  CurrentPhase = Phase::Writing;
  // A source that cannot be read a second time (a pipe) would give empty
  // output files and a run that looks clean.
  if (!host::Rewind(source::SourceFile)) {
    console::SetRole(console::ColourRole::Error);
    console::ConsolePrint("%sCan't open %s%s%s%s.%s", console::LineBreak, source::SourceDrive,
                          source::SourceDirectory, source::SourceName, source::SourceExtension,
                          console::LineBreak);
    host::Exit(1);
  }
  source::LineNumber = 0;
  options::RestoreOptions();
}

void CloseAllFiles(bool reportFailures) {
  if (source::SourceFile != nullptr) {
    host::Close(source::SourceFile);
    source::SourceFile = nullptr;
  }
  for (int file = 0; file < output::kOutputFileCount; ++file) {
    host::File*& stream = output::OutputStreams[file];
    if (stream == nullptr) continue;
    bool closed = host::Close(stream);
    stream = nullptr;
    if (!closed && reportFailures) output::ReportUnwritten(output::OutputFile(file));
  }
}

int RunKorvel(int argc, char** argv) {
  console::ChooseInitialVideo();
  options::ParseOptions(host::GetEnvironment("KORVEL"));

  console::SetRole(console::ColourRole::Heading);
  console::ConsolePrint("%sThe Quendar Number Manager (KORVEL), Version 1.08.", console::LineBreak);
  console::ConsolePrint("%sSymbolic labels for Quendar game sources.%s", console::LineBreak,
                        console::LineBreak);

  if (argc > 1) {
    std::string line = JoinArguments(argc, argv);
    options::ParseOptions(line.c_str());
  }
  labels::AllocateLabelStore();
  source::OpenSource();
  options::SaveOptions();
  labels::ScanLabels();
  PrepareWritingPass();
  output::OutputPass();
  output::ReportUnreferencedLabels();
  CloseAllFiles();
  bool toolsSucceeded = tools::InvokeTools();
  if (console::ErrorsFound) return kErrorsShown;
  return toolsSucceeded ? kClean : kToolFailed;
}

}  // namespace driver
