#include "numbering/source/source.h"

#include <cstdio>
#include <cstring>

#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/options/options.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"

namespace source {

using console::ColourRole;
using console::ConsolePrint;
using console::LineBreak;
using console::SetRole;

char SourceName[kNameSize];
char LineBuffer[kLineSize];
const char* CurrentLine = LineBuffer;
int LineStart = 0;

using shared::CopyCut;
using shared::CurrentFileName;
using shared::LineNumber;

namespace {

/// At the end of an include file: closes it and goes back to the file that
/// included it, after the INCLUDE line. False when no file is suspended.
bool PopInclude();

/// A DOS path in its parts, each cut to its size (SplitPath). `wildcard`
/// when the name or the extension holds one; `hasName` and `hasExtension`
/// tell which parts were present.
struct PathParts {
  char drive[kDriveSize];
  char directory[kDirectorySize];
  char name[kNameSize];
  char extension[kExtensionSize];
  char writtenName[kPathSize];       // the name before it was cut to 8 characters
  char writtenExtension[kPathSize];  // the extension before it was cut to the dot and 3
  bool hasDrive, hasDirectory, hasName, hasExtension, wildcard;
};

// Blanks behind the progress line drawn for a file entered or left, which
// cover the end of a longer name drawn before it.
constexpr int kProgressPad = 11;

char PathBuffer[kPathSize];  // the work area in which every path to open is built
char SourceDrive[kDriveSize];
char SourceDirectory[kDirectorySize];
char SourceExtension[kExtensionSize];
host::File* SourceFile = nullptr;
std::int16_t IncludeDepth = 0;
// A block directive that runs to the end of all input may still name a file
// to include, which is then read; were that file to end the same way, the
// include would come round for ever. So, in each pass, every include opened
// after the end of all input counts as one more suspended file.
bool InputEnded = false;
int IncludesAfterEnd = 0;

char SavedLine[kLineSize];  // the line kept by SaveLine
int SavedLineStart = 0;

struct IncludeFrame {
  host::File* file;          // the suspended input stream
  int lineNumber;            // its LineNumber when it was suspended
  char fileName[kPathSize];  // its CurrentFileName
};

IncludeFrame IncludeStack[shared::kMaxIncludes];

// The length of the line as read: the current line's while it is not in LineBuffer.
std::size_t InPlaceLength = 0;

// While a watcher looks on: where each character of the current line came
// from, once the line has been edited (until then each is where it was read).
shared::Origin LineOrigins[kLineSize];
bool LineEdited = false;
int ReadLength = 0;  // the line's length as read
shared::Origin SavedOrigins[kLineSize];
bool SavedEdited = false;

void KeepOrigins() {
  if (LineEdited) return;
  std::size_t length = LineLength();
  for (std::size_t i = 0; i <= length && i < kLineSize; ++i) {
    LineOrigins[i] = {static_cast<int>(i), 1, false};
  }
  LineEdited = true;
}

// The reference that the text from `from` to `to` replaces, as its use site.
shared::Origin UseSite(int from, int to) {
  shared::Origin site = OriginOf(from, to);
  site.fromMacro = true;
  return site;
}

void Entered(const char* path) {
  if (shared::Watcher.fileEntered != nullptr) shared::Watcher.fileEntered(path);
}

void Left() {
  if (shared::Watcher.fileLeft != nullptr) shared::Watcher.fileLeft();
}

// Makes LineBuffer the current line: before the line's place in a file's
// block is read over, the file closed or rewound, and before an edit.
void KeepLine() {
  if (CurrentLine == LineBuffer) return;
  std::memcpy(LineBuffer, CurrentLine, InPlaceLength + 1);
  CurrentLine = LineBuffer;
}

void (*CancelHandler)() = nullptr;

void CopyRange(char* to, const char* from, std::size_t length, std::size_t size) {
  if (length > size - 1) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

bool HasWildcard(const char* text) {
  return std::strpbrk(text, "*?") != nullptr;
}

// Builds drive, directory, name and extension into PathBuffer.
void BuildPath(const char* drive, const char* directory, const char* name, const char* extension) {
  std::snprintf(PathBuffer, sizeof PathBuffer, "%s%s%s%s", drive, directory, name, extension);
}

// The default extension, cut to the dot and three characters.
void DefaultExtension(char* extension) {
  CopyCut(extension, shared::TextOf(shared::Xtension), kExtensionSize);
}

// A path as the author wrote it: room for a drive, a directory and a name and
// an extension of a work area's length each.
constexpr std::size_t kWrittenPathSize = kDriveSize + kDirectorySize + 2 * kPathSize;

// The hint line of a source whose cut name hides the file as written
// (CutNameHidesFile), shown after "Can't open".
char CutNameHint[kWrittenPathSize + 160];

void ShowCutNameHint() {
  SetRole(ColourRole::Plain);
  ConsolePrint("%s%s", CutNameHint, LineBreak);
}

// DOS cut a name to 8 characters and its extension to 3, and old sources rely
// on it. But where the name as written is a file of its own, the cut name is
// never opened in its place: that would read another file without a word, or
// call one that is there missing. True in that case, with the path as written
// in `written` and the hint line in `hint`; PathBuffer holds the cut path.
bool CutNameHidesFile(const PathParts& parts, char (&written)[kWrittenPathSize],
                      char (&hint)[kWrittenPathSize + 160]) {
  const char* extension =
      parts.hasExtension ? parts.writtenExtension : shared::TextOf(shared::Xtension);
  char cutExtension[kExtensionSize];
  CopyCut(cutExtension, extension, sizeof cutExtension);
  if (std::strcmp(parts.writtenName, parts.name) == 0 && std::strcmp(extension, cutExtension) == 0)
    return false;
  std::snprintf(written, sizeof written, "%s%s%s%s", parts.drive, parts.directory,
                parts.writtenName, extension);
  if (!host::FileExists(written) || host::SameFile(written, PathBuffer)) return false;
  std::snprintf(hint, sizeof hint,
                "Hint: %s is there, but a name is cut to 8 characters and an extension to 3, "
                "as under DOS (the game compiler could not open it either): rename the file.",
                written);
  return true;
}

}  // namespace

void ResetSource() {
  PathBuffer[0] = '\0';
  SourceDrive[0] = SourceDirectory[0] = SourceName[0] = SourceExtension[0] = '\0';
  SourceFile = nullptr;
  IncludeDepth = 0;
  InputEnded = false;
  IncludesAfterEnd = 0;
  LineBuffer[0] = SavedLine[0] = '\0';
  CurrentLine = LineBuffer;
  LineStart = SavedLineStart = 0;
  CancelHandler = nullptr;
  RegisterDefineHandler(nullptr);
  RegisterLabelFinder(nullptr);
}

namespace {

void SplitPath(const char* path, PathParts& parts) {
  parts = PathParts{};
  char work[kPathSize];
  while (*path == ' ') ++path;
  CopyCut(work, path, sizeof work);
  const char* rest = work;
  if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
      rest[1] == ':') {
    CopyRange(parts.drive, rest, 2, kDriveSize);
    parts.hasDrive = true;
    rest += 2;
  }
  const char* last = nullptr;
  for (const char* c = rest; *c; ++c) {
    if (*c == '\\' || *c == '/') last = c;
  }
  const char* component = last ? last + 1 : rest;
  // "." and ".." are directories, not names with an extension.
  if (std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0)
    component += std::strlen(component);
  if (component > rest) {
    CopyRange(parts.directory, rest, static_cast<std::size_t>(component - rest), kDirectorySize);
    parts.hasDirectory = true;
  }
  const char* dot = std::strrchr(component, '.');
  std::size_t nameLength = dot ? static_cast<std::size_t>(dot - component) : std::strlen(component);
  if (nameLength > 0) {
    CopyRange(parts.name, component, nameLength, kNameSize);
    CopyRange(parts.writtenName, component, nameLength, kPathSize);
    parts.hasName = true;
  }
  if (dot) {
    CopyCut(parts.extension, dot, kExtensionSize);
    CopyCut(parts.writtenExtension, dot, kPathSize);
    parts.hasExtension = true;
  }
  char fullName[kPathSize];
  CopyRange(fullName, component, nameLength, sizeof fullName);
  parts.wildcard = HasWildcard(fullName) || (dot && HasWildcard(dot));
}

}  // namespace

void OpenSource() {
  CopyCut(PathBuffer, shared::SourceNameWord, sizeof PathBuffer);
  PathParts parts;
  SplitPath(PathBuffer, parts);
  if (parts.wildcard) console::StopEarly(console::EarlyStop::Wildcard, nullptr);
  if (!parts.hasName) options::ShowUsage();
  std::memcpy(SourceDrive, parts.drive, sizeof SourceDrive);
  std::memcpy(SourceDirectory, parts.directory, sizeof SourceDirectory);
  std::memcpy(SourceName, parts.name, sizeof SourceName);
  if (parts.hasExtension) {
    std::memcpy(SourceExtension, parts.extension, sizeof SourceExtension);
  } else {
    DefaultExtension(SourceExtension);
  }
  char fileName[shared::kFileNameSize];
  std::snprintf(fileName, sizeof fileName, "%s%s", SourceName, SourceExtension);
  shared::SetPosition(fileName, 0);
  DerivedPath(SourceExtension);
  char written[kWrittenPathSize];
  if (CutNameHidesFile(parts, written, CutNameHint)) {
    console::StopEarly(console::EarlyStop::CantOpen, ShowCutNameHint, PathBuffer);
  }
  OpenDerived(SourceFile, SourceExtension, host::FileMode::Read);
  Entered(PathBuffer);
}

const char* DerivedPath(const char* extension) {
  BuildPath(SourceDrive, SourceDirectory, SourceName, extension);
  return PathBuffer;
}

void OpenDerived(host::File*& stream, const char* extension, host::FileMode mode) {
  DerivedPath(extension);
  if (shared::IsOn(shared::Test) && mode == host::FileMode::Write) {
    CopyCut(PathBuffer, "NUL", sizeof PathBuffer);
  }
  stream = host::Open(PathBuffer, mode);
  if (stream == nullptr) {
    // A source is named on the command line: the hint says how to name it.
    console::StopEarly(console::EarlyStop::CantOpen,
                       mode == host::FileMode::Read ? options::ShowSourceNameHint : nullptr,
                       PathBuffer);
  }
}

namespace {

// Each file is read once by each pass: one that changed in between (saved by
// an editor, checked out, still being written) would give outputs that match
// neither of its versions. The run stops before anything is published.
void StopIfChanged(host::File* file, const char* fileName) {
  if (host::UnchangedSinceFirstRead(file)) return;
  console::StopEarly(console::EarlyStop::Changed, nullptr, fileName);
}

// The main source's name and extension, as messages show it.
const char* SourceFileName() {
  static char fileName[shared::kFileNameSize];
  std::snprintf(fileName, sizeof fileName, "%s%s", SourceName, SourceExtension);
  return fileName;
}

}  // namespace

void RewindSource() {
  KeepLine();
  // A source that cannot be read a second time (a pipe) would give empty
  // output files and a run that looks clean.
  if (!host::Rewind(SourceFile)) {
    console::StopEarly(console::EarlyStop::CantRead, nullptr, SourceFileName());
  }
  InputEnded = false;
  IncludesAfterEnd = 0;
  shared::RewindPosition();
  Entered(DerivedPath(SourceExtension));
}

void EnsureUnchanged() {
  StopIfChanged(SourceFile, CurrentFileName);
  for (int depth = IncludeDepth; depth > 0; --depth) {
    StopIfChanged(IncludeStack[depth - 1].file, IncludeStack[depth - 1].fileName);
  }
}

void CloseSource() {
  if (SourceFile == nullptr) return;
  KeepLine();
  host::Close(SourceFile);
  SourceFile = nullptr;
}

void ShowProgress(bool pad) {
  if (console::OutputRedirected) return;
  bool scanning = shared::CurrentPhase == shared::Phase::Scanning;
  console::Draw(ColourRole::Progress, scanning ? CurrentFileName : nullptr, shared::LabelTotal,
                scanning && pad ? kProgressPad : 0);
}

void RegisterCancelHandler(void (*handler)()) {
  CancelHandler = handler;
}

void CheckCancel() {
  if (!host::KeyWaiting()) return;
  SetRole(ColourRole::Parameter);
  host::FlushConsole();
  host::ScreenSetAttribute(15);
  host::ScreenWrite("\rCancel? N", 10);
  host::ScreenClearToEndOfLine();
  host::ScreenCursorLeft();
  host::DiscardKeys();
  // The prompt reaches the terminal only now (ReadKey shows it): an answer
  // typed as soon as it is seen can no longer be discarded with the key
  // that brought it up.
  // An extended key comes back whole, as 0: its second code is already gone.
  int key = host::ReadKey();
  if (key == 'Y' || key == 'y') {
    host::ScreenWrite("Y", 1);
    if (CancelHandler != nullptr) CancelHandler();
    host::Exit(shared::kStatusAbort);
  }
  SetRole(ColourRole::Progress);
  host::ScreenWrite("\r", 1);
  host::ScreenClearToEndOfLine();
  host::FlushConsole();
}

namespace {

// A file that cannot be read to its end, or holds a byte no line can carry,
// stops the run: going on would give outputs cut short or lines that lose
// their rest without a word.
[[noreturn]] void StopReading(bool nulCharacter) {
  if (nulCharacter) {
    console::StopEarly(console::EarlyStop::NulCharacter, nullptr, CurrentFileName,
                       static_cast<int>(LineNumber));
  }
  console::StopEarly(console::EarlyStop::CantRead, nullptr, CurrentFileName);
}

// Tells a watcher of the line just read.
[[gnu::noinline]] void Watch(std::size_t length) {
  LineEdited = false;
  ReadLength = static_cast<int>(length);
  if (shared::Watcher.lineRead != nullptr) {
    shared::LineOptions in{shared::LabelOpen(),   shared::LabelClose(),
                           shared::MessageOpen(), shared::MessageClose(),
                           shared::KeywordChar(), shared::IsOn(shared::CaseSensitive)};
    shared::Watcher.lineRead(LineNumber, LineStart, in);
  }
}

// Makes `line` the current line.
inline void TakeLine(const char* line, std::size_t length) {
  CurrentLine = line;
  InPlaceLength = length;
  shared::CountLine();
  if (host::MayHoldNul(SourceFile) && std::memchr(line, '\0', length) != nullptr) {
    StopReading(true);
  }
  int start = 0;
  while (line[start] == ' ' || line[start] == '\t') ++start;
  LineStart = start;
  if (shared::Watched) Watch(length);
}

// ReadLine for a line that does not lie whole in the file's block, or is to
// be mended, and at the end of a file: kept out of the way of the usual line.
[[gnu::noinline]] bool ReadLineTheLongWay() {
  for (;;) {
    // A line across the block's edge, or one to be mended, is copied; at
    // the end the last line read stays the current one.
    KeepLine();
    std::size_t length = host::ReadLine(SourceFile, LineBuffer, kLineSize);
    if (length == 0) {
      if (host::ReadError(SourceFile)) StopReading(false);
      if (!PopInclude()) {
        if (!InputEnded) Left();
        InputEnded = true;
        return false;
      }
      CheckCancel();
      if (const char* line = host::ReadLineInPlace(SourceFile, kLineSize, length)) {
        TakeLine(line, length);
        return true;
      }
      continue;
    }
    // The reader hands over one line: its line feed, if any, is its last character.
    if (LineBuffer[length - 1] == '\n') LineBuffer[--length] = '\0';
    TakeLine(LineBuffer, length);
    return true;
  }
}

// ReadLine, made part of the loop of NextLine: there a call for every line
// cost about as much as the rest of the reading of a short one.
[[gnu::always_inline]] inline bool ReadNextLine() {
  CheckCancel();
  std::size_t length;
  const char* line = host::ReadLineInPlace(SourceFile, kLineSize, length);
  if (line == nullptr) return ReadLineTheLongWay();
  TakeLine(line, length);
  return true;
}

}  // namespace

bool ReadLine() {
  return ReadNextLine();
}

namespace {

host::File* OpenInclude(const char* name) {
  // A name too long for the work area is refused rather than cut into another name.
  if (std::strlen(name) >= kPathSize) {
    console::ReportFatal(console::IncludeNotFound, nullptr, Statement());
  }
  char work[kPathSize];
  CopyCut(work, name, sizeof work);
  shared::UpperCaseText(work);
  PathParts parts;
  SplitPath(work, parts);
  const bool ownFolder = parts.hasDrive || parts.hasDirectory;
  if (!ownFolder) {
    std::memcpy(parts.drive, SourceDrive, sizeof parts.drive);
    std::memcpy(parts.directory, SourceDirectory, sizeof parts.directory);
  }
  if (!parts.hasExtension) DefaultExtension(parts.extension);
  BuildPath(parts.drive, parts.directory, parts.name, parts.extension);
  char fileName[shared::kFileNameSize];
  std::snprintf(fileName, sizeof fileName, "%s%s", parts.name, parts.extension);
  char written[kWrittenPathSize];
  char cutHint[sizeof written + 160];
  if (CutNameHidesFile(parts, written, cutHint)) {
    console::ReportFatal(console::IncludeNotFound, nullptr, Statement(), cutHint);
  }
  host::File* file = host::Open(PathBuffer, host::FileMode::Read);
  if (file == nullptr) {
    // The author's include names a file that is not where KORVEL looks:
    // say where that was, since every include is looked for beside the main
    // source, not beside the file that includes it.
    char hint[kPathSize * 2 + 64];
    char folder[kDriveSize + kDirectorySize];
    std::snprintf(folder, sizeof folder, "%s%s", parts.drive, parts.directory);
    if (ownFolder) {
      std::snprintf(hint, sizeof hint, "Hint: looked for %s in %s.", fileName, folder);
    } else {
      std::snprintf(hint, sizeof hint, "Hint: looked for %s beside the main source, in %s.",
                    fileName, folder[0] != '\0' ? folder : "the current folder");
    }
    console::ReportFatal(console::IncludeNotFound, nullptr, Statement(), hint);
  }
  StopIfChanged(file, fileName);
  Entered(PathBuffer);
  shared::SetPosition(fileName, 0);
  ShowProgress(true);
  return file;
}

}  // namespace

void PushInclude(const char* name) {
  if (IncludeDepth + IncludesAfterEnd >= shared::kMaxIncludes) {
    console::ReportFatal(console::TooManyIncludes, nullptr, Statement());
  }
  if (InputEnded) ++IncludesAfterEnd;
  IncludeFrame& frame = IncludeStack[IncludeDepth];
  frame.file = SourceFile;
  frame.lineNumber = LineNumber;
  CopyCut(frame.fileName, CurrentFileName, sizeof frame.fileName);
  ++IncludeDepth;
  SourceFile = OpenInclude(name);
}

namespace {

bool PopInclude() {
  if (IncludeDepth == 0) return false;
  KeepLine();
  StopIfChanged(SourceFile, CurrentFileName);
  host::Close(SourceFile);
  Left();
  --IncludeDepth;
  const IncludeFrame& frame = IncludeStack[IncludeDepth];
  SourceFile = frame.file;
  shared::SetPosition(frame.fileName, frame.lineNumber);
  ShowProgress(true);
  return true;
}

}  // namespace

bool NextLine() {
  for (;;) {
    if (!ReadNextLine()) return false;
    // Most lines are no directive, as their first character tells.
    if (Statement()[0] != shared::KeywordChar() || !HandleDirective()) return true;
  }
}

void ReplaceInLine(int from, int to, const char* text, std::size_t length) {
  KeepLine();
  if (shared::Watched) {
    KeepOrigins();
    shared::Origin site = UseSite(from, to);
    std::size_t tailLength = std::strlen(LineBuffer + to) + 1;
    std::memmove(LineOrigins + from + length, LineOrigins + to,
                 tailLength * sizeof(shared::Origin));
    for (std::size_t i = 0; i < length; ++i) LineOrigins[static_cast<std::size_t>(from) + i] = site;
  }
  const char* tail = LineBuffer + to;
  std::memmove(LineBuffer + from + length, tail, std::strlen(tail) + 1);
  std::memcpy(LineBuffer + from, text, length);
}

std::size_t LineLength() {
  return CurrentLine == LineBuffer ? std::strlen(LineBuffer) : InPlaceLength;
}

char* EditableLine() {
  KeepLine();
  return LineBuffer;
}

void CutLine(int position) {
  KeepLine();
  LineBuffer[position] = '\0';
}

void SaveLine() {
  std::memcpy(SavedLine, CurrentLine, std::strlen(CurrentLine) + 1);
  SavedLineStart = LineStart;
  if (shared::Watched) {
    std::memcpy(SavedOrigins, LineOrigins, sizeof LineOrigins);
    SavedEdited = LineEdited;
  }
}

void RestoreLine() {
  std::memcpy(LineBuffer, SavedLine, sizeof SavedLine);
  CurrentLine = LineBuffer;
  LineStart = SavedLineStart;
  if (shared::Watched) {
    std::memcpy(LineOrigins, SavedOrigins, sizeof LineOrigins);
    LineEdited = SavedEdited;
  }
}

shared::Origin OriginOf(int from, int to) {
  if (!LineEdited) return {from, to - from, false};
  if (to <= from) {
    const shared::Origin& at = LineOrigins[from];
    return at.fromMacro ? at : shared::Origin{at.column, 0, false};
  }
  const shared::Origin& first = LineOrigins[from];
  const shared::Origin& last = LineOrigins[to - 1];
  for (int i = from; i < to; ++i) {
    if (LineOrigins[i].fromMacro) return LineOrigins[i];
  }
  // Read text on both sides of a macro that left nothing: a use site too.
  bool together = last.column - first.column == to - 1 - from;
  return {first.column, last.column + 1 - first.column, !together};
}

bool OriginOf(const char* text, shared::Origin& origin) {
  std::size_t length = LineLength();
  if (text < CurrentLine || text > CurrentLine + length) return false;
  int at = static_cast<int>(text - CurrentLine);
  if (!LineEdited) {
    origin = {at, static_cast<int>(length) - at, false};
    return true;
  }
  origin = LineOrigins[at];
  if (!origin.fromMacro) origin.length = ReadLength - origin.column;
  return true;
}

void SkipBlock() {
  while (NextLine()) {
    if (IsBlockEnd(Statement())) return;
  }
}

}  // namespace source
