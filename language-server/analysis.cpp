/*
 * Runs KORVEL's own driver inside the language server and turns what it reports into the Game
 * results the editor's requests are answered from. AnalyseAll picks the main sources, passes them
 * to Analyse one by one and keeps the outcomes in Games. Analyse fills the in-memory file system,
 * installs the observer hooks and starts the driver; the hooks write into the one global Run, so
 * only one analysis can be under way at a time. After the run the labels are copied out of the
 * numbering code's global store, and later steps work from that copy.
 */
#include "language-server/analysis.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "host/fake_files.h"
#include "host/fake_host.h"
#include "host/host_internal.h"
#include "language-server/documents.h"
#include "language-server/lints.h"
#include "language-server/text.h"
#include "numbering/console/diagnostics.h"
#include "numbering/driver/driver.h"
#include "numbering/labels/labels.h"
#include "numbering/shared/observer.h"
#include "numbering/shared/option_values.h"
#include "numbering/shared/phase.h"
#include "numbering/source/source.h"
#include "numbering/support/fresh_process.h"

namespace lsp {

long AnalysesRun = 0;
Settings CurrentSettings;
std::vector<std::string> WorkspaceFolders;
// Rebuilt by AnalyseAll; ForEachGameOfLabel walks it while it runs further analyses, which leave
// it untouched.
std::vector<GameState> Games;

namespace {

constexpr int kKeywordLength = 12;  // "PrintMessage"

// ---- What the watched run is told ---------------------------------------------

struct Frame {
  int file;
  bool kept;  // an open document: what stands where in it is kept
  Text text;  // KORVEL's lines of it
  // Set by LineRead. When an INCLUDE opens the next file, these still point at the INCLUDE line of
  // the including file, which is how IncludeName finds it.
  int lastLine = 0;
  int lastStart = 0;
};

struct Declaration {
  // Stays -1 when no hook reported a place for the label; FindMacroUses then passes the macro
  // over.
  int file = -1;
  Span name;
};

// What the hooks gather during one run. Analyse replaces it at its start and again at its end,
// since game points at a local of Analyse and wanted at its caller's object.
struct RunState {
  Game* game = nullptr;
  std::string folder;  // the main source's, the current directory of the run
  std::string root;    // of the file system it lies in, ending in "/"
  std::vector<Frame> stack;
  // By kind, then by index within the kind. A list can be shorter than the kind's label count, so
  // check the size before indexing.
  std::vector<Declaration> declared[labels::kKindCount];
  // Entry r belongs to game->references[r], so both must grow together. A label's final number is
  // unknown during the run, because it depends on how many labels the kinds before it end up with.
  std::vector<std::pair<int, int>> referenceLabels;  // kind and index, beside game->references
  std::vector<bool> optionsSeen;                     // by file: a setting recorded
  std::vector<shared::LineOptions> lastOptions;
  Block openBlock;
  bool blockOpen = false;
  bool openBlockKept = false;
  const LabelSought* wanted = nullptr;
  std::set<std::tuple<int, std::uint32_t, int>> problemsSeen;  // file, offset, number
};

RunState Run;

// Guards what must be recorded once although the sources are read in more than one phase.
bool Scanning() {
  return shared::CurrentPhase == shared::Phase::Scanning;
}

// Gives the index of a path in the game's file list, adding it when new. Entries are only
// appended, so an index stays good for the whole run; Analyse puts the main source in first, at 0.
int FileIdOf(const std::string& path) {
  std::vector<std::string>& files = Run.game->files;
  auto found = std::find(files.begin(), files.end(), path);
  if (found != files.end()) return static_cast<int>(found - files.begin());
  files.push_back(path);
  return static_cast<int>(files.size()) - 1;
}

// The frame of the file being read, or null outside any file. The pointer is good only until
// Entered or Left changes the stack.
Frame* Top() {
  return Run.stack.empty() ? nullptr : &Run.stack.back();
}

// Turns columns of a line as KORVEL reads it into a span of bytes in the file. Both ends are
// converted and subtracted, because columns leave out carriage returns and so need not match bytes
// one for one.
Span SpanAt(const Frame& frame, int line, int column, int length) {
  std::size_t from = ReaderOffset(frame.text, line, column);
  std::size_t to = ReaderOffset(frame.text, line, column + length);
  return {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)};
}

// The file name of an INCLUDE line: from the ninth character of the
// statement on, behind blanks and tabs, up to the next blank or tab.
Span IncludeName(const Frame& frame) {
  // With lastStart 0 and the line "#INCLUDE  part.qnd", at begins at 9, moves over the blank to
  // 10, and end stops at 18: a name of eight columns. Without a name the span runs from the
  // statement's start to the line's end, or is empty when the line is too short to look at.
  std::string line = ReaderLine(frame.text, frame.lastLine);
  std::size_t at = static_cast<std::size_t>(frame.lastStart) + 9;
  if (at > line.size()) return SpanAt(frame, frame.lastLine, frame.lastStart, 0);
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::size_t end = at;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  if (end == at) {
    return SpanAt(frame, frame.lastLine, frame.lastStart,
                  static_cast<int>(line.size()) - frame.lastStart);
  }
  return SpanAt(frame, frame.lastLine, static_cast<int>(at), static_cast<int>(end - at));
}

// Opens a frame for a file, with its text loaded so that later hooks can turn lines and columns
// into offsets.
void Entered(const char* dosPath) {
  std::string relative;
  bool found = host::fake::Resolve(dosPath, relative);
  // A name that does not resolve still gets an entry, put together from the run's folder, so that
  // the include has a target.
  int file = FileIdOf(found ? Run.root + relative : Run.folder + "/" + dosPath);
  // Must come before the push below, while the including file is still on top. The main source
  // finds the stack empty and records no include.
  if (!Run.stack.empty() && Scanning()) {
    Run.game->includes.push_back({Run.stack.back().file, IncludeName(Run.stack.back()), file});
  }
  Frame frame;
  frame.file = file;
  frame.kept = OpenDocuments.count(Run.game->files[static_cast<std::size_t>(file)]) != 0;
  host::fake::GetFile(relative, frame.text.bytes);
  IndexReaderLines(frame.text);
  frame.text.bytes.shrink_to_fit();
  Run.stack.push_back(std::move(frame));
}

void Left() {
  if (!Run.stack.empty()) Run.stack.pop_back();
}

bool SameOptions(const shared::LineOptions& a, const shared::LineOptions& b) {
  return a.labelOpen == b.labelOpen && a.labelClose == b.labelClose &&
         a.messageOpen == b.messageOpen && a.messageClose == b.messageClose &&
         a.keywordChar == b.keywordChar && a.caseSensitive == b.caseSensitive;
}

// Besides noting the position, stores a setting where the options differ from those at the last
// line read of the same file. Comparing by file matters: options changed inside an included file
// are then recorded again at the next line of the including one.
void LineRead(int line, int start, const shared::LineOptions& options) {
  Frame* frame = Top();
  if (frame == nullptr) return;
  frame->lastLine = line;
  frame->lastStart = start;
  if (!Scanning()) return;
  lints::LineRead(frame->file, frame->text, line);
  std::size_t file = static_cast<std::size_t>(frame->file);
  // Both lists are indexed by file and grow together.
  if (Run.optionsSeen.size() <= file) {
    Run.optionsSeen.resize(file + 1, false);
    Run.lastOptions.resize(file + 1);
  }
  if (Run.optionsSeen[file] && SameOptions(Run.lastOptions[file], options)) return;
  Run.optionsSeen[file] = true;
  Run.lastOptions[file] = options;
  Run.game->settings.push_back(
      {frame->file, line, static_cast<std::uint32_t>(ReaderOffset(frame->text, line, 0)), options});
}

// Notes where a label's name stands. Indices may arrive with gaps, whose entries keep file -1; a
// second report for the same label replaces the first.
void Declare(int kind, int index, int line, int column, int length) {
  Frame* frame = Top();
  if (frame == nullptr) return;
  std::vector<Declaration>& declared = Run.declared[kind];
  if (declared.size() <= static_cast<std::size_t>(index))
    declared.resize(static_cast<std::size_t>(index) + 1);
  declared[static_cast<std::size_t>(index)] = {frame->file, SpanAt(*frame, line, column, length)};
}

void Declared(int kind, int index, int line, int column, int length) {
  Declare(kind, index, line, column, length);
}

void MacroDefined(int index, int line, int column, int length) {
  Declare(labels::Define, index, line, column, length);
}

void Referenced(int kind, int index, int line, const shared::Origin& name) {
  Frame* frame = Top();
  if (frame == nullptr) return;
  // For a name that came out of a macro, the column and length are those its origin gives, and the
  // lint is not told of it.
  const Span at = SpanAt(*frame, line, name.column, name.length);
  if (!name.fromMacro)
    lints::Referenced(frame->file, frame->text, line, at, labels::LabelStore[kind].names[index]);
  // Each place of each use is kept for the open documents, which the editor
  // asks about; of the others only the uses of the label sought, if any, and
  // the uses of macros beside them (a use built from a macro's text stands
  // where the macro's own does).
  if (!frame->kept &&
      !(Run.wanted != nullptr &&
        ((Run.wanted->kind == kind && Run.wanted->index == index) || kind == labels::Define))) {
    return;
  }
  // The label is -1 until TakeLabels fills it in from the pair stored beside it.
  Run.game->references.push_back({frame->file, at, -1, name.fromMacro});
  Run.referenceLabels.emplace_back(kind, index);
}

void Diagnosed(int number, int severity, const char* message, int line, const char* offendingText) {
  // Without a line or an open file the problem keeps file 0 and an empty span, so it shows at the
  // start of the main source.
  Problem problem{0, {}, number, severity, message};
  // "(Label not defined)" is shown as "Label not defined".
  if (problem.message.size() >= 2 && problem.message.front() == '(' &&
      problem.message.back() == ')') {
    problem.message = problem.message.substr(1, problem.message.size() - 2);
  }
  Frame* frame = Top();
  if (frame != nullptr && line > 0) {
    problem.file = frame->file;
    shared::Origin where;
    if (!source::OriginOf(offendingText, where)) {
      where = {source::LineStart, static_cast<int>(source::LineLength()) - source::LineStart,
               false};
    }
    std::string read = ReaderLine(frame->text, line);
    int readLength = static_cast<int>(read.size());
    // The column is limited first, so that the upper bound for the length cannot fall below zero.
    // In a line of 20 characters, column 15 with length 10 becomes length 5, and column 25 becomes
    // column 20 with length 0.
    if (!where.fromMacro) {
      where.column = std::min(where.column, readLength);
      where.length = std::clamp(where.length, 0, readLength - where.column);
      // An undefined label: the reference itself, up to its closing delimiter.
      if (number == console::LabelNotDefined) {
        // The search starts one past the reference's first character. With the reference at column
        // 4 and the closing delimiter at 9 the length becomes 6; with no delimiter found the
        // reported length stays.
        std::size_t close =
            read.find(shared::LabelClose(), static_cast<std::size_t>(where.column) + 1);
        if (close != std::string::npos) where.length = static_cast<int>(close) + 1 - where.column;
      }
    }
    problem.at = SpanAt(*frame, line, where.column, where.length);
  }
  // The same report in the second pass is shown once.
  if (!Run.problemsSeen.insert({problem.file, problem.at.offset, problem.number}).second) return;
  Run.game->problems.push_back(std::move(problem));
}

// Only one block is held at a time. It begins with end file -1, which it keeps if the run ends
// before the block is closed.
void BlockOpened(int line, int column, int length, int outputFile) {
  Frame* frame = Top();
  if (frame == nullptr) return;
  Run.openBlock = {frame->file, SpanAt(*frame, line, column, length), -1, 0, outputFile};
  Run.blockOpen = true;
  Run.openBlockKept = frame->kept;
}

// The end has a file of its own because the closing line may be read from another file than the
// opening one. Whether the block is kept was decided by the file it was opened in.
void BlockClosed(int line) {
  Frame* frame = Top();
  if (frame == nullptr || !Run.blockOpen) return;
  Run.openBlock.endFile = frame->file;
  Run.openBlock.endOffset = static_cast<std::uint32_t>(ReaderOffset(frame->text, line, 0));
  if (Run.openBlockKept) Run.game->blocks.push_back(Run.openBlock);
  Run.blockOpen = false;
}

void ShortCutMade(int number, int line, int column) {
  Frame* frame = Top();
  if (frame == nullptr || !frame->kept) return;
  Run.game->shortCuts.push_back(
      {frame->file, SpanAt(*frame, line, column, kKeywordLength), number});
}

constexpr shared::Observer kHooks = {Entered,    Left,      LineRead,    Declared,    MacroDefined,
                                     Referenced, Diagnosed, BlockOpened, BlockClosed, ShortCutMade};

// The labels of the store, in its order, with what the run found of them.
void TakeLabels(Game& game) {
  // Labels of all kinds go into one list, kind after kind. With 3 labels of the first kind and 2
  // of the second, firstOfKind begins 0, 3, 5, and index 1 of the second kind is label 4. The
  // extra last entry holds the total.
  int next = 0;
  for (int k = 0; k < labels::kKindCount; ++k) {
    game.firstOfKind[k] = next;
    const labels::KindStore& row = labels::LabelStore[k];
    for (int i = 0; i < row.count; ++i) {
      Label label;
      label.kind = k;
      label.name = row.names[i];
      for (int version = 0; version < 2; ++version) {
        label.number[version] = labels::LabelKinds[k].firstNumber[version] + i;
      }
      if (k == labels::Define) label.macroText = labels::MacroTexts[i];
      label.references = row.referenceCounts[i];
      label.warnUnused = row.warnUnused[i] != 0;
      label.open = row.openDelimiters[i];
      label.close = row.closeDelimiters[i];
      // A label beyond the end of the list had no declaration reported and keeps the defaults of
      // Label.
      if (static_cast<std::size_t>(i) < Run.declared[k].size()) {
        label.file = Run.declared[k][static_cast<std::size_t>(i)].file;
        label.declaredAt = Run.declared[k][static_cast<std::size_t>(i)].name;
      }
      game.labels.push_back(std::move(label));
      ++next;
    }
  }
  game.firstOfKind[labels::kKindCount] = next;
  // Done last, since firstOfKind must be complete before a kind and index can be turned into a
  // label number.
  for (std::size_t r = 0; r < game.references.size(); ++r) {
    auto [kind, index] = Run.referenceLabels[r];
    game.references[r].label = game.firstOfKind[kind] + index;
  }
}

bool SameLetter(char a, char b, bool caseSensitive) {
  if (a == b) return true;
  if (caseSensitive) return false;
  return shared::UpperCase(a) == shared::UpperCase(b);
}

}  // namespace

// Returns the first match in table order over all kinds, or -1.
int FindLabelNamed(const Game& game, std::string_view name, bool caseSensitive) {
  for (std::size_t i = 0; i < game.labels.size(); ++i) {
    const std::string& known = game.labels[i].name;
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t c = 0; c < name.size() && same; ++c) {
      same = SameLetter(known[c], name[c], caseSensitive);
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

int ReaderLineAt(const Text& text, std::size_t offset) {
  auto after = std::upper_bound(text.readerLines.begin(), text.readerLines.end(), offset);
  return static_cast<int>(after - text.readerLines.begin());
}

int ReaderColumnAt(const Text& text, int line, std::size_t offset) {
  if (line < 1) return 0;
  int column = 0;
  for (std::size_t at = text.readerLines[static_cast<std::size_t>(line) - 1]; at < offset; ++at) {
    if (text.bytes[at] != 13) ++column;
  }
  return column;
}

namespace {

// The references written in each macro's text, where the DEFINE line and its
// block have them: the uses that the output pass sees only through the macro.
void FindMacroUses(Game& game) {
  // The labels by name, as written and with a to z in capitals: the first of
  // each, as KORVEL's scan in table order finds it.
  std::unordered_map<std::string, int> exact, folded;
  for (std::size_t i = 0; i < game.labels.size(); ++i) {
    std::string name = game.labels[i].name;
    // emplace leaves an existing entry alone, which is what makes the first label of a name win in
    // both maps.
    exact.emplace(name, static_cast<int>(i));
    for (char& c : name) c = shared::UpperCase(c);
    folded.emplace(std::move(name), static_cast<int>(i));
  }
  auto named = [&](std::string_view name, bool caseSensitive) {
    std::string key(name);
    if (!caseSensitive) {
      for (char& c : key) c = shared::UpperCase(c);
    }
    const auto& index = caseSensitive ? exact : folded;
    auto found = index.find(key);
    return found == index.end() ? -1 : found->second;
  };
  // Runs to the end of the label list, so it covers macros alone only while Define is the last
  // kind.
  for (int i = game.firstOfKind[labels::Define]; i < game.firstOfKind[labels::kKindCount]; ++i) {
    const Label& macro = game.labels[static_cast<std::size_t>(i)];
    if (macro.file < 0) continue;
    const Text* text = TextOfPath(game.files[static_cast<std::size_t>(macro.file)]);
    if (text == nullptr) continue;
    // The delimiters and keyword character in force at the macro's declaration are used for its
    // whole text.
    shared::LineOptions options = OptionsAt(game, macro.file, macro.declaredAt.offset);
    int line = ReaderLineAt(*text, macro.declaredAt.offset);
    int column = ReaderColumnAt(*text, line, macro.declaredAt.offset);
    // Looks for delimited names from column from on. In "[a] x [b]" it takes "a" between 0 and 2,
    // then goes on from 3; the span recorded leaves the delimiters out. A name that is no label is
    // passed over, and an opening delimiter without a closing one ends the line.
    auto scan = [&](int at, const std::string& read, std::size_t from) {
      for (;;) {
        std::size_t open = read.find(options.labelOpen, from);
        if (open == std::string::npos) return;
        std::size_t close = read.find(options.labelClose, open + 1);
        if (close == std::string::npos) return;
        int label =
            named(std::string_view(read).substr(open + 1, close - open - 1), options.caseSensitive);
        if (label >= 0) {
          std::size_t start = ReaderOffset(*text, at, static_cast<int>(open) + 1);
          std::size_t end = ReaderOffset(*text, at, static_cast<int>(close));
          game.macroUses.push_back(
              {macro.file,
               {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)},
               label,
               false});
        }
        from = close + 1;
      }
    };
    std::string read = ReaderLine(*text, line);
    // The column behind the name and the one character after it. With the name at column 9 and two
    // letters long this is 12: a line of at least 14 characters has its text from 13 on, while a
    // shorter one leaves it to the block below.
    std::size_t textStart = static_cast<std::size_t>(column) + macro.name.size() + 1;
    if (read.size() >= textStart + 2) {
      scan(line, read, textStart + 1);
      continue;
    }
    int lines = static_cast<int>(text->readerLines.size());
    // Reads the block up to a line that starts, behind blanks and tabs, with the keyword character
    // and END_, or to the end of the file if there is none.
    for (int next = line + 1; next <= lines; ++next) {
      std::string block = ReaderLine(*text, next);
      std::size_t start = block.find_first_not_of(" \t");
      if (start != std::string::npos && block[start] == options.keywordChar &&
          block.size() >= start + 5) {
        bool end = true;
        for (int c = 0; c < 4 && end; ++c) {
          end = SameLetter(block[start + 1 + static_cast<std::size_t>(c)], "END_"[c],
                           options.caseSensitive);
        }
        if (end) break;
      }
      scan(next, block, 0);
    }
  }
}

bool IsSource(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The cast is needed because toupper is undefined for negative values, which a plain char may
  // hold.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".QND";
}

// Paths are compared as plain strings throughout, so they are brought to one form, with forward
// slashes.
std::string Generic(const std::filesystem::path& path) {
  return path.generic_string();
}

}  // namespace

// Analyses one main source from a fresh state. With wanted given, the uses of that label are kept
// in files that are not open too; the object must live until the call returns.
Game Analyse(const std::string& mainPath, const std::string& options, const LabelSought* wanted) {
  ++AnalysesRun;
  Game game;
  game.main = mainPath;
  std::filesystem::path main(mainPath);
  Run = RunState();
  Run.game = &game;
  Run.wanted = wanted;
  Run.folder = Generic(main.parent_path());
  game.files.push_back(mainPath);

  support::ResetProcess(false, false);
  host::fake::ResetFiles();
  Run.root = Generic(main.root_path());
  if (!Run.root.empty() && Run.root.back() != '/') Run.root += '/';
  // The whole file system behind the files in memory, as KORVEL sees it: an
  // INCLUDE may name a file above the game's folder ("..\\x").
  host::fake::WorkIn(Run.folder, ReadDisk);
  // Puts the editor's text in place under paths relative to the root: with root "/", "/a/b.qnd" is
  // stored as "a/b.qnd". A document under another root is left out.
  for (const auto& [path, document] : OpenDocuments) {
    if (path.compare(0, Run.root.size(), Run.root) == 0) {
      host::fake::PutFile(path.substr(Run.root.size()), document.text.bytes);
    }
  }
  // The whole command tail is one argument, and the source is named without its folder because the
  // run works in that folder. The string must outlive the run, as argv points into it.
  std::string line = main.filename().string() + " " + options + " +T";
  char program[] = "korvel";
  char* argv[] = {program, line.data(), nullptr};
  lints::Start();
  shared::Watch(kHooks);
  // An exit inside the driver arrives here as an exception, so complete is set only when RunKorvel
  // returns by itself.
  try {
    game.status = driver::RunKorvel(2, argv);
    game.complete = true;
  } catch (const host::fake::ExitCalled& exit) {
    game.status = exit.status;
  }
  // The hooks are taken off before the closing work; a run cut short by an exit may have left
  // files open.
  shared::Watch({});
  host::internal::CloseAllOpenFiles();
  game.big = shared::Version();
  if (Run.blockOpen && Run.openBlockKept) game.blocks.push_back(Run.openBlock);
  // TakeLabels has to come before the label store is reset, as it copies from there. FindMacroUses
  // needs only the copy.
  TakeLabels(game);
  labels::ResetLabelStore();
  FindMacroUses(game);
  lints::Finish(game);
  // A run that stopped without a diagnostic (a file that cannot be opened,
  // an option refused) says why on the console.
  bool fatalShown = std::any_of(game.problems.begin(), game.problems.end(),
                                [](const Problem& p) { return p.severity == 3; });
  if (!game.complete && !fatalShown) {
    std::string said = host::fake::DosOutput();
    std::string last;
    std::size_t at = 0;
    // Keeps the last line of the output that holds more than blanks, as the reason for the stop.
    while (at < said.size()) {
      std::size_t end = said.find('\n', at);
      if (end == std::string::npos) end = said.size();
      std::string piece = said.substr(at, end - at);
      if (piece.find_first_not_of(" \r") != std::string::npos) last = piece;
      at = end + 1;
    }
    game.problems.push_back({0, {}, -1, 3, last.empty() ? "KORVEL stopped." : last});
  }
  host::fake::ResetFiles();
  // Drops the pointer to the local game before it is returned.
  Run = RunState();
  return game;
}

int FileIndex(const Game& game, const std::string& path) {
  auto found = std::find(game.files.begin(), game.files.end(), path);
  return found == game.files.end() ? -1 : static_cast<int>(found - game.files.begin());
}

// The last setting of the file at or before the offset wins, which relies on a file's settings
// being stored in the order its lines were read. With settings at 0 and 120, offset 119 gets the
// first and 120 the second; before any setting the defaults hold.
shared::LineOptions OptionsAt(const Game& game, int file, std::uint32_t offset) {
  shared::LineOptions options{'[', ']', '"', '"', '#', false};
  for (const LineSetting& setting : game.settings) {
    if (setting.file == file && setting.offset <= offset) options = setting.options;
  }
  return options;
}

// Calls each for the games that declare a label exactly at this offset of the file. The Game
// handed over may be a temporary that ends with the call, and the callback must not change Games,
// which is being walked.
void ForEachGameOfLabel(const std::string& path, std::uint32_t offset,
                        const std::function<void(const Game& game, int label)>& each) {
  for (const GameState& state : Games) {
    const Game& game = state.results;
    for (std::size_t i = 0; i < game.labels.size(); ++i) {
      const Label& label = game.labels[i];
      if (label.file >= 0 && game.files[static_cast<std::size_t>(label.file)] == path &&
          label.declaredAt.offset == offset) {
        // The game once more, keeping every use of this label: the results
        // keep the uses in the open documents only.
        LabelSought sought{label.kind, static_cast<int>(i) - game.firstOfKind[label.kind]};
        Game uses = Analyse(game.main, CurrentSettings.options, &sought);
        // The index within the kind is carried over, not the label number, because other kinds may
        // have grown. Label 7 with its kind starting at 5 has index 2, and is label 8 if the kind
        // now starts at 6. The name is compared as well before the result is used.
        int same = uses.firstOfKind[label.kind] + sought.index;
        if (same < static_cast<int>(uses.labels.size()) &&
            uses.labels[static_cast<std::size_t>(same)].name == label.name) {
          each(uses, same);
        } else {
          each(game, static_cast<int>(i));  // the sources changed under it: what is known
        }
      }
    }
  }
}

void ResetGames() {
  Games.clear();
}

void AnalyseAll() {
  ForgetDiskTexts();
  std::vector<std::string> mains;
  // A main source named in the settings is the only game; a relative name is taken from the first
  // workspace folder.
  if (!CurrentSettings.mainSource.empty()) {
    std::filesystem::path named(CurrentSettings.mainSource);
    if (named.is_relative() && !WorkspaceFolders.empty()) {
      named = std::filesystem::path(WorkspaceFolders.front()) / named;
    }
    mains.push_back(Generic(named.lexically_normal()));
  } else {
    // A set, so that a folder which is both a workspace folder and the home of an open document is
    // searched once. Subfolders are not searched.
    std::set<std::string> folders(WorkspaceFolders.begin(), WorkspaceFolders.end());
    for (const auto& [path, document] : OpenDocuments) {
      folders.insert(Generic(std::filesystem::path(path).parent_path()));
    }
    for (const std::string& folder : folders) {
      std::set<std::string> candidates;
      // With an error code the iterator does not throw: a folder that cannot be read just gives no
      // candidates.
      std::error_code error;
      for (std::filesystem::directory_iterator it(ReadDisk ? folder : std::string(), error), end;
           ReadDisk && !error && it != end; it.increment(error)) {
        if (IsSource(it->path()) && !it->is_directory(error))
          candidates.insert(Generic(it->path()));
      }
      // Adds documents that are open but perhaps not on disk; the set takes care of those found
      // both ways.
      for (const auto& [path, document] : OpenDocuments) {
        std::filesystem::path open(path);
        if (Generic(open.parent_path()) == folder && IsSource(open)) candidates.insert(path);
      }
      // The games of the last round first: what they include is no game.
      std::vector<std::string> order;
      for (const GameState& known : Games) {
        if (candidates.count(known.results.main) != 0) order.push_back(known.results.main);
      }
      for (const std::string& candidate : candidates) {
        if (std::find(order.begin(), order.end(), candidate) == order.end())
          order.push_back(candidate);
      }
      for (const std::string& candidate : order) mains.push_back(candidate);
    }
  }

  std::vector<GameState> previous = std::move(Games);
  // A moved-from vector has no promised contents, so it is emptied before being filled again.
  Games.clear();
  std::set<std::string> included;
  for (const std::string& main : mains) {
    if (included.count(main) != 0) continue;
    Game game = Analyse(main, CurrentSettings.options);
    // Starts at 1 because file 0 is the main source. Its own name is also skipped further on, or a
    // source that includes itself would be removed as included.
    for (std::size_t f = 1; f < game.files.size(); ++f) {
      if (game.files[f] != main) included.insert(game.files[f]);
    }
    GameState state;
    auto before = std::find_if(previous.begin(), previous.end(),
                               [&](const GameState& p) { return p.results.main == main; });
    // An incomplete result is still taken when there is no earlier one to fall back on.
    if (game.complete || before == previous.end()) {
      state.results = std::move(game);
    } else {
      // A Fatal while typing: the last complete results stay for navigation.
      state.results = std::move(before->results);
      state.stopped = true;
      state.latest.main = game.main;
      // The problems refer to files by index, so the list they were made with has to go along with
      // them.
      state.latest.files = std::move(game.files);
      state.latest.problems = std::move(game.problems);
      state.latest.status = game.status;
    }
    Games.push_back(std::move(state));
  }
  // A source that turned out to be included by a game analysed after it is no game.
  std::erase_if(Games,
                [&](const GameState& state) { return included.count(state.results.main) != 0; });
}

}  // namespace lsp
