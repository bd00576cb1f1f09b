#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/position.h"
#include "numbering/source/source.h"

namespace output {

using console::ColourRole;
using source::CurrentLine;
using source::Statement;

const char* const OutputExtensions[kOutputFileCount] = {".DAT", ".CMD", ".MSG", ".TTL", ".INS"};

namespace {

host::File* OutputStreams[kOutputFileCount] = {};  // null until opened

/// Reports DiskFull (fatal) naming the output file itself: for a failure
/// noticed when its buffer is written out or it is closed.
[[noreturn]] void ReportUnwritten(OutputFile file);

struct SectionRule {
  std::string_view keyword;  // the header keyword; a trailing blank is part of it
  bool omitFrame;            // the header line and the END_ line are not written
  OutputFile outputFile;
  bool textBlock;  // only the first line written keeps its LabelComment
};

// clang-format off
constexpr SectionRule kSectionRules[] = {
//   keyword          omitFrame  outputFile  textBlock
    {"COMMAND ",      false,     Cmd,        false},
    {"MESSAGE ",      false,     Msg,        true},
    {"TITLE",         true,      Ttl,        true},
    {"INSTRUCTIONS",  true,      Ins,        true},
    {"NOUN ",         false,     Dat,        false},
    {"ROOM ",         false,     Dat,        false},
    {"CREATURE ",     false,     Dat,        false},
};
// clang-format on

constexpr auto kSectionIndex =
    shared::IndexKeywords(kSectionRules, [](const SectionRule& rule) { return rule.keyword; });

// Declaration lines that are never written.
constexpr labels::Kind kUnwrittenDeclarations[] = {labels::Flag, labels::Counter, labels::Variable};
constexpr auto kUnwrittenIndex =
    shared::IndexKeywords(kUnwrittenDeclarations, [](labels::Kind kind) {
      const labels::LabelKind& row = labels::LabelKinds[kind];
      return std::string_view(row.keyword, static_cast<std::size_t>(row.keywordLength));
    });

// A line with a comment, or an END_ line with the empty line that follows
// it, gathered for one write.
char Gathered[2 * shared::kLineSize + 2];

// Prints one closing summary line; nothing when the count is 0.
void SummaryLine(ColourRole role, const char* format, int count, bool messagesLeft) {
  if (count == 0) return;
  console::SetRole(role);
  console::ConsolePrint(format, count, count == 1 ? "" : "s",
                        shared::IsOn(shared::Test) ? "verified" : "converted");
  if (messagesLeft && shared::IsOn(shared::Inform)) {
    int left =
        labels::Capacity(labels::Message) - labels::LabelStore[labels::Message].count - count;
    console::ConsolePrint(" (%d messages left)", left);
  }
  console::ConsolePrint("%s", console::LineBreak);
}

// Writes out what the open output files still buffer, so that a full disk
// is reported before the run is called done.
void FlushOutputs() {
  for (int file = 0; file < kOutputFileCount; ++file) {
    if (OutputStreams[file] != nullptr && !host::Flush(OutputStreams[file])) {
      ReportUnwritten(OutputFile(file));
    }
  }
}

}  // namespace

void ResetOutput() {
  for (host::File*& stream : OutputStreams) stream = nullptr;
  ResetSubstitution();
  ResetShortCuts();
}

void CloseOutputs(bool reportFailures) {
  for (int file = 0; file < kOutputFileCount; ++file) {
    host::File*& stream = OutputStreams[file];
    if (stream == nullptr) continue;
    bool closed = host::Close(stream);
    stream = nullptr;
    if (!closed && reportFailures) ReportUnwritten(OutputFile(file));
  }
}

namespace {

void ReportUnwritten(OutputFile file) {
  char name[shared::kFileNameSize];
  std::snprintf(name, sizeof name, "%s%s", source::SourceName, OutputExtensions[file]);
  console::ReportFatal(console::DiskFull, nullptr, name);
}

}  // namespace

void EnsureOpen(OutputFile file) {
  if (OutputStreams[file] == nullptr) {
    source::OpenDerived(OutputStreams[file], OutputExtensions[file], host::FileMode::Write);
  }
}

void WriteOutput(OutputFile file, const char* text, const char* detail) {
  if (!host::Write(OutputStreams[file], text, std::strlen(text))) {
    console::ReportFatal(console::DiskFull, nullptr, detail);
  }
}

void OutputPass() {
  const char* heading = shared::IsOn(shared::Test) ? "%s%sTesting label references...%s"
                                                   : "%s%sWriting output files...%s";
  console::SetRole(ColourRole::Heading);
  console::ConsolePrint(heading, console::LineBreak, console::LineBreak, console::LineBreak);
  source::EnsureUnchanged();
  EnsureOpen(Dat);

  OutputFile current = Dat;
  bool inBlock = false;
  bool omitFrame = false;
  bool textBlock = false;
  bool commentAllowed = false;
  while (source::NextLine()) {
    ClearLabelComment();
    std::size_t length = SubstituteLine(source::LineStart);
    const bool declaration = kUnwrittenIndex.Find(Statement()) >= 0;
    if (ShortCutMessage()) length = std::strlen(CurrentLine);
    if (declaration) continue;

    bool omitHeader = false;
    if (!inBlock) {
      if (const int section = kSectionIndex.Find(Statement()); section >= 0) {
        const SectionRule& rule = kSectionRules[section];
        inBlock = true;
        omitFrame = rule.omitFrame;
        textBlock = rule.textBlock;
        if (textBlock) commentAllowed = true;
        omitHeader = omitFrame;
        current = rule.outputFile;
        EnsureOpen(current);
        if (shared::Watcher.blockOpened != nullptr) {
          shared::Watcher.blockOpened(shared::LineNumber, source::LineStart,
                                      static_cast<int>(rule.keyword.size()), current);
        }
      }
    }
    if (const int block = inBlock ? -1 : labels::BlockKeywordIndex.Find(Statement()); block >= 0) {
      inBlock = true;
      textBlock = true;
      omitFrame = false;
      commentAllowed = true;
      if (shared::Watcher.blockOpened != nullptr) {
        shared::Watcher.blockOpened(shared::LineNumber, source::LineStart,
                                    labels::BlockKeywords[block].keywordLength, -1);
      }
    }
    if (omitHeader) continue;

    bool endLine = source::IsBlockEnd(Statement());
    bool write = !(endLine && omitFrame) && (inBlock || CurrentLine[0] != '\0');
    if (write) {
      if (shared::IsOn(shared::Document) && textBlock) {
        if (!commentAllowed) ClearLabelComment();
        commentAllowed = false;
      }
      if (!endLine && LabelComment[0] == '\0' && !labels::MacroLineFeeds) {
        // The usual line, with its line feed in one write.
        if (!host::WriteLine(OutputStreams[current], CurrentLine, length)) {
          console::ReportFatal(console::DiskFull, nullptr, CurrentLine);
        }
      } else {
        // The line, an empty line behind an END_ line, the comment and the
        // line feed, in one write (line feeds from a macro are turned into
        // line ends there too).
        std::memcpy(Gathered, CurrentLine, length);
        std::size_t gathered = length;
        if (endLine) Gathered[gathered++] = '\n';
        const std::size_t comment = std::strlen(LabelComment);
        std::memcpy(Gathered + gathered, LabelComment, comment);
        gathered += comment;
        Gathered[gathered++] = '\n';
        if (!host::Write(OutputStreams[current], Gathered, gathered)) {
          console::ReportFatal(console::DiskFull, nullptr, CurrentLine);
        }
      }
    }
    if (endLine) {
      if (inBlock && shared::Watcher.blockClosed != nullptr) {
        shared::Watcher.blockClosed(shared::LineNumber);
      }
      current = Dat;
      inBlock = omitFrame = textBlock = false;
    }
  }
  FlushOutputs();

  SummaryLine(ColourRole::Progress, "%d label%s %s", ConvertedCount, false);
  SummaryLine(ColourRole::Error, "%d label%s not %s", console::LabelsNotConverted, false);
  SummaryLine(ColourRole::Progress, "%d short-cut message%s %s", ShortCutCount, true);
}

}  // namespace output
