// One analysis of a game: KORVEL's own two passes run on the files in memory
// (the open documents laid over the folder's files on disk), in Test mode,
// watched; what they found, by file and byte offset. And which games there
// are, and which files each holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "language-server/text.h"
#include "numbering/shared/observer.h"

namespace lsp {

/// A stretch of a file's bytes.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct Label {
  int kind = 0;  // the label kind's position (labels::Kind)
  std::string name;
  int number[2] = {0, 0};  // in the small and in the big version
  std::string macroText;   // a macro's text
  int references = 0;      // as the unreferenced-label report counts them
  bool warnUnused = false;
  char open = '[', close = ']';  // the delimiters of its declaration
  int file = -1;                 // where its name stands in its declaration
  Span declaredAt;
};

/// A use of a label (kept for the open documents, see Analyse).
struct Reference {
  int file;
  Span name;       // the name, or the use site of the macro it came out of
  int label;       // index into Game::labels
  bool fromMacro;  // built from a macro's text
};

struct Problem {
  int file;
  Span at;
  int number;    // the diagnostic (console::Diagnostic), or -1 for another stop
  int severity;  // 1 Warning, 2 Error, 3 Fatal
  std::string message;
};

struct Block {
  int file;
  Span keyword;
  int endFile = -1;  // where its END_ line stands; -1 when none came
  std::uint32_t endOffset = 0;
  int outputFile;  // output::OutputFile of its section, -1 for a text block
};

struct ShortCut {
  int file;
  Span at;  // the PrintMessage keyword
  int number;
};

struct Include {
  int file;
  Span name;   // the file name in the INCLUDE line
  int target;  // the file included
};

/// The options in force from a line of a file on.
struct LineSetting {
  int file;
  int line;  // KORVEL's line
  std::uint32_t offset;
  shared::LineOptions options;
};

/// A slip that KORVEL passes over in silence (see lints.h).
struct Lint {
  int file;
  Span at;
  int line;      // KORVEL's line, for the diagnostic line of --check
  int severity;  // 1 Warning, 0 Information
  std::string code;
  std::string message;
};

/// What one run found.
struct Game {
  std::string main;                // the path of the game's source
  std::vector<std::string> files;  // every file read, by path; the main source first
  std::vector<Label> labels;       // in the store's order: kind by kind
  int firstOfKind[10] = {};        // labels[firstOfKind[k] + index] is label (k, index)
  std::vector<Reference> references;
  std::vector<Problem> problems;
  std::vector<Block> blocks;
  std::vector<ShortCut> shortCuts;
  std::vector<Include> includes;
  std::vector<LineSetting> settings;  // changes only, in reading order per file
  std::vector<Reference> macroUses;   // references written in the texts of DEFINE lines
  std::vector<Lint> lints;
  int status = 0;         // how the run ended
  bool complete = false;  // the run reached its end (no Fatal, no early stop)
  int big = 0;            // 1 when the run used the big version
};

/// A label whose every use is sought.
struct LabelSought {
  int kind;
  int index;
};

/// Runs KORVEL on the game whose source is `mainPath`, with `options` (the
/// setting's option words) after its name, Test mode on, and the KORVEL
/// variable of this process as KORVEL reads it. The references, blocks and
/// short-cut messages are kept for the open documents only (a game of a
/// million lines holds millions of references); with `wanted`, every use of
/// that label in every file as well.
Game Analyse(const std::string& mainPath, const std::string& options,
             const LabelSought* wanted = nullptr);

/// The file's index in `game`, or -1.
int FileIndex(const Game& game, const std::string& path);

/// The options in force at byte `offset` of file `file`: the last setting
/// at or before it (KORVEL's defaults when none).
shared::LineOptions OptionsAt(const Game& game, int file, std::uint32_t offset);

/// The label of that name, compared as KORVEL does; -1 when there is none.
int FindLabelNamed(const Game& game, std::string_view name, bool caseSensitive);

/// KORVEL's line (1 for the first) that byte `offset` of `text` lies in,
/// and its column there.
int ReaderLineAt(const Text& text, std::size_t offset);
int ReaderColumnAt(const Text& text, int line, std::size_t offset);

/// How many analyses have run (for the benchmark and the tests).
extern long AnalysesRun;

}  // namespace lsp

namespace lsp {

/// The settings of the editor (quendar.*).
struct Settings {
  std::string mainSource;  // the game's source, from the first workspace folder
  std::string options;     // option words for every run
  std::string encoding = "cp437";
};
extern Settings CurrentSettings;

/// The editor's workspace folders, as paths.
extern std::vector<std::string> WorkspaceFolders;

/// A game and what the editor is shown of it.
struct GameState {
  Game results;          // the last complete run (or the first run, whatever it was)
  bool stopped = false;  // the last run stopped early: its problems are shown instead
  Game latest;           // that run, with its files and problems only
};

/// The games found by the last AnalyseAll.
extern std::vector<GameState> Games;

/// Finds the games of every folder that an open document lies in (and of
/// the workspace folders) and analyses each: the source quendar.mainSource
/// names, or else the folder's sources (files with the extension .QND in any
/// letter case) that no other source includes.
void AnalyseAll();

/// Calls `each` with every game and label index of the label declared at
/// byte `offset` of the file `path`: the same label in every game that reads
/// that file. Each game is run once more for it, so that the game given
/// holds every use of that label in every file (and the uses of macros).
void ForEachGameOfLabel(const std::string& path, std::uint32_t offset,
                        const std::function<void(const Game& game, int label)>& each);

/// Forgets every game (tests and fuzzing).
void ResetGames();

}  // namespace lsp
