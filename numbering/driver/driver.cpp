#include "numbering/driver/driver.h"

#include <cstring>
#include <string>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/options/options.h"
#include "numbering/output/output.h"
#include "numbering/shared/limits.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/source/source.h"
#include "numbering/tools/tools.h"

namespace driver {

namespace {

/// Closes the source and every open output file (.DAT .CMD .MSG .TTL .INS).
/// A file whose last data could not be written is reported as DiskFull
/// unless `reportFailures` is off (the run is being cancelled).
void CloseAllFiles(bool reportFailures = true);

constexpr const char* kBannerVersion = "1.08";

void PrintBanner() {
  console::SetRole(console::ColourRole::Heading);
  console::ConsolePrint("%sThe Quendar Number Manager (KORVEL), Version %s.", console::LineBreak,
                        kBannerVersion);
  console::ConsolePrint("%sSymbolic labels for Quendar game sources.%s", console::LineBreak,
                        console::LineBreak);
}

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

// The file name of a DOS path: what follows its last backslash, slash or colon.
const char* FileNamePart(const std::string& path) {
  std::size_t start = path.find_last_of("\\/:");
  return path.c_str() + (start == std::string::npos ? 0 : start + 1);
}

// Where a failed publishing could not be undone, which outputs are this
// run's and where the files they replaced were left: never a claim that the
// last good files stayed. Each line starts where the last one ended.
void ReportLeft(const host::PublishFailure& failure) {
  console::SetRole(console::ColourRole::Error);
  for (const host::LeftOutput& left : failure.left) {
    if (left.placed && left.kept.empty()) {
      console::ConsolePrint("%s is new.%s", left.dosPath.c_str(), console::LineBreak);
    } else if (left.placed) {
      console::ConsolePrint("%s is new; the old one is %s.%s", left.dosPath.c_str(),
                            left.kept.c_str(), console::LineBreak);
    } else {
      console::ConsolePrint("The old %s is %s.%s", left.dosPath.c_str(), left.kept.c_str(),
                            console::LineBreak);
    }
  }
}

// A copy of a replaced file that stays beside the outputs is told of.
void ReportNotRemoved(const host::PublishFailure& failure) {
  for (const std::string& kept : failure.notRemoved) {
    console::SetRole(console::ColourRole::Warning);
    console::ConsolePrint("Warning: Can't remove %s.%s", kept.c_str(), console::LineBreak);
  }
}

// The failure that ReportUnpublished stops for, for ReportWhatIsLeft.
const host::PublishFailure* Unpublished = nullptr;

// What a failed publishing left behind, after its message.
void ReportWhatIsLeft() {
  ReportLeft(*Unpublished);
  ReportNotRemoved(*Unpublished);
}

// Outputs that could not take their places: a full disk is the Fatal
// diagnostic, naming the file as a failure at a file's end does; a
// replacement the system refuses is told like an output that cannot be
// opened.
[[noreturn]] void ReportUnpublished(const host::PublishFailure& failure) {
  if (failure.noSpace || failure.dosPath.empty()) {
    ReportLeft(failure);
    ReportNotRemoved(failure);
    const char* name = failure.dosPath.empty() ? source::SourceName : FileNamePart(failure.dosPath);
    console::ReportFatal(console::DiskFull, nullptr, name);
  }
  Unpublished = &failure;
  console::StopEarly(console::EarlyStop::CantReplace, ReportWhatIsLeft, failure.dosPath.c_str());
}

// "--help" or "--version" as the only argument: what every other command-line
// tool answers to them, on standard output, status 0. The KORVEL variable has
// been read as in every run, so its /Video holds here too.
void AnswerLongOption(const char* argument) {
  if (std::strcmp(argument, "--version") == 0) {
    console::SetRole(console::ColourRole::Plain);
    console::ConsolePrint("korvel (Quendar) %s (KORVEL Version %s)\n", QUENDAR_VERSION,
                          kBannerVersion);
    host::Exit(shared::kStatusClean);
  }
  if (std::strcmp(argument, "--help") == 0) {
    PrintBanner();
    options::PrintUsage();
    host::Exit(shared::kStatusClean);
  }
}

// A cancelled run closes its files without reporting on them.
void CloseOnCancel() {
  CloseAllFiles(false);
}

void PrepareWritingPass() {
  shared::EnterPhase(shared::Phase::Writing);
  source::RewindSource();
  shared::RestoreOptions();
}

void CloseAllFiles(bool reportFailures) {
  source::CloseSource();
  output::CloseOutputs(reportFailures);
}

}  // namespace

int RunKorvel(int argc, char** argv) {
  source::RegisterCancelHandler(CloseOnCancel);
  console::ChooseInitialVideo();
  options::ParseOptions(host::GetEnvironment("KORVEL"));

  if (argc == 2) AnswerLongOption(argv[1]);
  PrintBanner();

  if (argc > 1) {
    options::NoteArguments(argc, argv);
    std::string line = JoinArguments(argc, argv);
    options::ParseOptions(line.c_str());
  }
  labels::AllocateLabelStore();
  source::OpenSource();
  shared::SaveOptions();
  labels::ScanLabels();
  PrepareWritingPass();
  output::OutputPass();
  output::ReportUnreferencedLabels();
  source::EnsureUnchanged();
  CloseAllFiles();
  // Every output was written whole: only now do they replace the last run's.
  host::PublishFailure failure;
  if (!host::PublishOutputs(&failure)) ReportUnpublished(failure);
  ReportNotRemoved(failure);
  bool toolsSucceeded = tools::InvokeTools();
  if (console::ErrorsFound) return shared::kStatusErrorsShown;
  return toolsSucceeded ? shared::kStatusClean : shared::kStatusToolFailed;
}

}  // namespace driver
