/*
 * Answers an editor's questions about a source file: diagnostics, definitions, references, hover
 * text, completions, outline, folds and links. The answers are read from the analysed games held
 * in Games, and byte spans become editor ranges through PositionOf. For Definition, References and
 * Hover, HitsAt turns the cursor into a byte offset and Find looks up what stands there in each
 * game. A file can belong to several games, so an answer either merges their views or takes the
 * first. Published is the state kept between calls, letting DiagnosticsToPublish clear lists it
 * sent earlier.
 */
#include "language-server/features.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "language-server/analysis.h"
#include "language-server/documents.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"
#include "numbering/output/output.h"

namespace lsp {

namespace {

// Replaced as a whole by each DiagnosticsToPublish call and emptied by ResetFeatures.
std::set<std::string> Published;  // the URIs given diagnostics at the last call

// clang-format off
// How each label kind is shown: ORDER KINDS
struct KindLook {
  const char* word;
  int symbolKind;      // SymbolKind
  int completionKind;  // CompletionItemKind
};
// Indexed directly by a label's kind, so the rows must stay in the order of the kinds in labels. A
// missing row would still compile but leave a null word, which the string building in Hover and
// Symbols cannot take.
constexpr KindLook kKindLooks[labels::kKindCount] = {
//   word         symbol  completion
    {"ROOM",      5,      7},   // Class
    {"NOUN",      19,     6},   // Object, Variable
    {"CREATURE",  23,     22},  // Struct
    {"MESSAGE",   15,     1},   // String, Text
    {"QUESTION",  24,     23},  // Event
    {"FLAG",      17,     12},  // Boolean, Value
    {"COUNTER",   16,     12},  // Number, Value
    {"VARIABLE",  13,     6},   // Variable
    {"#DEFINE",   14,     21},  // Constant
};
// clang-format on

constexpr int kSeverityError = 1, kSeverityWarning = 2, kSeverityInformation = 3, kSeverityHint = 4;

// An open document keeps the URI the editor gave it, since the same path can be spelled as a URI
// in more than one way and the editor matches diagnostics by that text.
std::string UriOf(const std::string& path) {
  auto open = OpenDocuments.find(path);
  return open != OpenDocuments.end() ? open->second.uri : UriOfPath(path);
}

// Gives the zero range when the file has no text, so callers get the start of the file instead of
// a failure.
Range RangeOf(const std::string& path, Span span) {
  const Text* text = TextOfPath(path);
  if (text == nullptr) return {};
  return {PositionOf(*text, span.offset, EditorColumns),
          PositionOf(*text, span.offset + span.length, EditorColumns)};
}

bool Before(Position a, Position b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// The end is inclusive, so a cursor just after the last character still counts: a span at offset
// 10 of length 4 holds 10 to 14. Two spans that touch both hold the shared offset, and the search
// order in Find decides between them.
bool Holds(Span span, std::size_t offset) {
  return offset >= span.offset && offset <= span.offset + span.length;
}

// What stands at a position of a file, in one game.
struct Hit {
  // Points into Games, as do the pointers below, so a Hit must not be kept once the games are
  // analysed again.
  const Game* game = nullptr;
  // Index into the files of this game; the same path can have another index in another game.
  int file = -1;
  int label = -1;  // a label's use or declaration
  Span at;         // where the hit stands
  bool declaration = false;
  const Include* include = nullptr;
  const Block* block = nullptr;
  const ShortCut* shortCut = nullptr;
  const Reference* reference = nullptr;
};

// Returns false and leaves the offset untouched when the file has no text.
bool OffsetOfPosition(const std::string& path, Position position, std::size_t& offset) {
  const Text* text = TextOfPath(path);
  if (text == nullptr) return false;
  offset = OffsetOf(*text, position, EditorColumns);
  return true;
}

// Tries references, then declarations, includes, short-cuts and block keywords, and stops at the
// first kind that matches, so a Hit describes one kind of thing. With no match, or a file outside
// this game, label stays -1 and the pointers stay null.
Hit Find(const Game& game, const std::string& path, std::size_t offset) {
  Hit hit;
  hit.game = &game;
  hit.file = FileIndex(game, path);
  if (hit.file < 0) return hit;
  for (const std::vector<Reference>* list : {&game.references, &game.macroUses}) {
    for (const Reference& reference : *list) {
      if (reference.file == hit.file && Holds(reference.name, offset)) {
        // A use built from a macro's text is the macro's use site: the macro's own reference wins.
        if (reference.fromMacro && hit.label >= 0) continue;
        // A match built from a macro is held provisionally while the search goes on; a later match
        // that is not from a macro overwrites it and returns at once. Among several macro-built
        // matches the first stays.
        hit.label = reference.label;
        hit.at = reference.name;
        hit.reference = &reference;
        if (!reference.fromMacro) return hit;
      }
    }
  }
  // Reached with a label only when each match was macro-built; that match still goes before a
  // declaration at the same place.
  if (hit.label >= 0) return hit;
  for (std::size_t i = 0; i < game.labels.size(); ++i) {
    const Label& label = game.labels[i];
    if (label.file == hit.file && Holds(label.declaredAt, offset)) {
      hit.label = static_cast<int>(i);
      hit.at = label.declaredAt;
      hit.declaration = true;
      return hit;
    }
  }
  for (const Include& include : game.includes) {
    if (include.file == hit.file && Holds(include.name, offset)) {
      hit.include = &include;
      hit.at = include.name;
      return hit;
    }
  }
  for (const ShortCut& shortCut : game.shortCuts) {
    if (shortCut.file == hit.file && Holds(shortCut.at, offset)) {
      hit.shortCut = &shortCut;
      hit.at = shortCut.at;
      return hit;
    }
  }
  for (const Block& block : game.blocks) {
    if (block.file == hit.file && Holds(block.keyword, offset)) {
      hit.block = &block;
      hit.at = block.keyword;
      return hit;
    }
  }
  return hit;
}

// The hits at a position in every game that holds the file.
std::vector<Hit> HitsAt(const std::string& path, Position position) {
  std::vector<Hit> hits;
  std::size_t offset;
  // The offset has no value until this succeeds, so the result must be tested before going on.
  if (!OffsetOfPosition(path, position, offset)) return hits;
  for (const GameState& state : Games) {
    // Looks in results even for a stopped game, unlike the problem list in DiagnosticsToPublish,
    // which then reads latest.
    Hit hit = Find(state.results, path, offset);
    if (hit.label >= 0 || hit.include != nullptr || hit.block != nullptr ||
        hit.shortCut != nullptr) {
      hits.push_back(hit);
    }
  }
  return hits;
}

// Needs a hit with label >= 0; the index is not checked here.
const Label& LabelOf(const Hit& hit) {
  return hit.game->labels[static_cast<std::size_t>(hit.label)];
}

// An index outside the game's files, such as the -1 of something without a file, gives an empty
// path.
std::string PathOf(const Game& game, int file) {
  return file >= 0 && static_cast<std::size_t>(file) < game.files.size()
             ? game.files[static_cast<std::size_t>(file)]
             : std::string();
}

// Adds a place once, however many games report it. URI and start position decide; the end is not
// compared. Each call scans the list so far, which keeps the order of first discovery.
void AddLocation(std::vector<Location>& locations, const std::string& path, Span span) {
  Location location{UriOf(path), RangeOf(path, span)};
  for (const Location& known : locations) {
    if (known.uri == location.uri && known.range.start.line == location.range.start.line &&
        known.range.start.character == location.range.start.character) {
      return;
    }
  }
  locations.push_back(std::move(location));
}

std::string LabelWritten(const Label& label) {
  return std::string(1, label.open) + label.name + label.close;
}

// Builds the name from the main source's stem in capitals plus the extension for the output: a
// main file quest.txt gives QUEST and the extension. A negative outputFile, which ordinary game
// text has, selects the Dat extension.
std::string OutputName(const Game& game, int outputFile) {
  std::string name = std::filesystem::path(game.main).stem().string();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + output::OutputExtensions[outputFile < 0 ? output::Dat : outputFile];
}

}  // namespace

// Gathers reports by URI, drops repeats, then adds empty lists for URIs that had a list last time
// but have none now. Each call changes Published, so its result has to reach the editor; a dropped
// result would lose those clearing lists.
std::vector<std::pair<std::string, std::vector<Diagnostic>>> DiagnosticsToPublish() {
  std::map<std::string, std::vector<Diagnostic>> byUri;
  for (const GameState& state : Games) {
    // A stopped game shows the problems of its latest run, while its unreferenced labels and lints
    // are left out below.
    const Game& shown = state.stopped ? state.latest : state.results;
    for (const Problem& problem : shown.problems) {
      std::string path = PathOf(shown, problem.file);
      // Severity 1 becomes a warning and the others an error; 2 and 3 differ only in the code
      // text, "Error" against "Fatal".
      Diagnostic diagnostic{RangeOf(path, problem.at),
                            problem.severity == 1 ? kSeverityWarning : kSeverityError,
                            problem.message, problem.severity == 3 ? "Fatal" : "", false};
      if (problem.severity == 2) diagnostic.code = "Error";
      if (problem.severity == 1) diagnostic.code = "Warning";
      byUri[UriOf(path)].push_back(std::move(diagnostic));
    }
    if (state.stopped) continue;
    for (const Label& label : state.results.labels) {
      // A count of 0 or 1 is reported and 2 or more is not. Labels not marked warnUnused, or
      // without a file, are passed over.
      if (!label.warnUnused || label.references >= 2 || label.file < 0) continue;
      std::string path = PathOf(state.results, label.file);
      byUri[UriOf(path)].push_back({RangeOf(path, label.declaredAt), kSeverityHint,
                                    "Label defined but not referenced: " + LabelWritten(label),
                                    "unreferenced", true});
    }
    for (const Lint& lint : state.results.lints) {
      std::string path = PathOf(state.results, lint.file);
      byUri[UriOf(path)].push_back({RangeOf(path, lint.at),
                                    lint.severity == 1 ? kSeverityWarning : kSeverityInformation,
                                    lint.message, lint.code, false});
    }
  }
  // Every open document gets its list, an empty one too.
  for (const auto& [path, document] : OpenDocuments) byUri[document.uri];
  std::vector<std::pair<std::string, std::vector<Diagnostic>>> out;
  std::set<std::string> now;
  for (auto& [uri, list] : byUri) {
    // A file shared by two games has their common reports once.
    std::vector<Diagnostic> unique;
    // Severity and code are not part of the key, so of two reports with the same start and message
    // the first is kept. Within one game that order is problems, unreferenced labels, lints.
    std::set<std::tuple<int, int, std::string>> seen;
    for (Diagnostic& diagnostic : list) {
      if (seen.insert({diagnostic.range.start.line, diagnostic.range.start.character,
                       diagnostic.message})
              .second) {
        unique.push_back(std::move(diagnostic));
      }
    }
    now.insert(uri);
    out.emplace_back(uri, std::move(unique));
  }
  // An editor keeps a file's diagnostics until a new list replaces them. If the last call listed A
  // and B and this one only A, B is sent an empty list now and is not mentioned next time.
  for (const std::string& uri : Published) {
    if (now.count(uri) == 0) out.emplace_back(uri, std::vector<Diagnostic>());
  }
  // Has to follow the loop above, which still needs the previous set.
  Published = std::move(now);
  return out;
}

// Collects one answer per game, since an include or a label may lead to different places in
// different games.
std::vector<Location> Definition(const std::string& path, Position position) {
  std::vector<Location> locations;
  for (const Hit& hit : HitsAt(path, position)) {
    if (hit.include != nullptr) {
      std::string target = PathOf(*hit.game, hit.include->target);
      // The empty range points at the start of the included file.
      locations.push_back({UriOf(target), {}});
    } else if (hit.label >= 0 && LabelOf(hit).file >= 0) {
      AddLocation(locations, PathOf(*hit.game, LabelOf(hit).file), LabelOf(hit).declaredAt);
    }
  }
  return locations;
}

// Goes from the label under the cursor to its declaration, then from that declaration to the label
// in each game that has it. This finds uses in games that do not contain the file the cursor is
// in.
std::vector<Location> References(const std::string& path, Position position,
                                 bool includeDeclaration) {
  std::vector<Location> locations;
  std::vector<Hit> hits = HitsAt(path, position);
  for (const Hit& hit : hits) {
    if (hit.label < 0) continue;
    const Label& wanted = LabelOf(hit);
    std::string declaredIn = PathOf(*hit.game, wanted.file);
    // The same label in every game: the same declaration.
    ForEachGameOfLabel(declaredIn, wanted.declaredAt.offset, [&](const Game& game, int i) {
      // Label indexes belong to one game, so uses must be compared with i, not with the label
      // index of the hit.
      const Label& label = game.labels[static_cast<std::size_t>(i)];
      if (includeDeclaration) AddLocation(locations, declaredIn, label.declaredAt);
      for (const std::vector<Reference>* list : {&game.references, &game.macroUses}) {
        for (const Reference& reference : *list) {
          // Uses built from a macro's text are skipped because the place in the source is the
          // macro's own use, listed in macroUses.
          if (reference.label != i || reference.fromMacro) continue;
          // The declaration line passes through the replacement too.
          if (PathOf(game, reference.file) == declaredIn &&
              reference.name.offset == label.declaredAt.offset) {
            // Skipped even when the declaration was asked for; it has already been added above,
            // and without the request it must not slip in as a use.
            continue;
          }
          AddLocation(locations, PathOf(game, reference.file), reference.name);
        }
      }
    });
  }
  return locations;
}

HoverText Hover(const std::string& path, Position position) {
  HoverText hover;
  std::vector<Hit> hits = HitsAt(path, position);
  if (hits.empty()) return hover;
  // Only the first game's view is shown, so numbers and output names may differ in another game
  // that shares the file.
  const Hit& hit = hits.front();
  hover.found = true;
  hover.range = RangeOf(path, hit.at);
  std::string& text = hover.markdown;
  if (hit.label >= 0) {
    const Label& label = LabelOf(hit);
    text = "**" + std::string(kKindLooks[label.kind].word) + "** `" + LabelWritten(label) + "`";
    if (label.kind == labels::Define) {
      text += "\n\n```\n" + label.macroText + "\n```";
    } else {
      // Used as an index into the label's two numbers, so it must be 0 or 1. With big at 1,
      // number[1] is given as the big version's and number[0], from 1 - active, as the small
      // one's.
      int active = hit.game->big;
      text += "\n\nNumber " + std::to_string(label.number[active]) + " in the " +
              (active ? "big" : "small") + " version; " + std::to_string(label.number[1 - active]) +
              " in the " + (active ? "small" : "big") + " version.";
    }
    if (hit.reference != nullptr && hit.reference->fromMacro) text += "\n\n(from a macro's text)";
  } else if (hit.include != nullptr) {
    text = "Includes `" + PathOf(*hit.game, hit.include->target) + "`";
  } else if (hit.shortCut != nullptr) {
    text = "Short-cut message " + std::to_string(hit.shortCut->number) + ", written to " +
           OutputName(*hit.game, output::Msg);
  } else if (hit.block != nullptr) {
    text = hit.block->outputFile >= 0 ? "Section written to " : "Block of game text, written to ";
    text += OutputName(*hit.game, hit.block->outputFile);
  }
  return hover;
}

// Offers labels only when the cursor stands inside a reference on its own line, tested per game
// because the delimiters come from that game's OPTIONS. What has been typed of the name does not
// narrow the list.
std::vector<Completion> Complete(const std::string& path, Position position) {
  std::vector<Completion> items;
  const Text* text = TextOfPath(path);
  if (text == nullptr) return items;
  std::size_t offset = OffsetOf(*text, position, EditorColumns);
  // A line number outside the text is pulled to the first or last line, so the lookup stays within
  // the line table.
  std::size_t lineStart = text->editorLines[static_cast<std::size_t>(
      std::clamp(position.line, 0, static_cast<int>(text->editorLines.size()) - 1))];
  std::set<std::string> names;
  for (const GameState& state : Games) {
    const Game& game = state.results;
    int file = FileIndex(game, path);
    if (file < 0) continue;
    shared::LineOptions options = OptionsAt(game, file, static_cast<std::uint32_t>(lineStart));
    // Inside a reference: an opening delimiter before the cursor, and no
    // closing one between them.
    std::string_view before = std::string_view(text->bytes).substr(lineStart, offset - lineStart);
    std::size_t open = before.rfind(options.labelOpen);
    if (open == std::string_view::npos) continue;
    // With [ and ] as delimiters, "[A] [B" finds its last [ with no ] after it and goes on, while
    // "[A]" stops here.
    if (options.labelOpen != options.labelClose &&
        before.find(options.labelClose, open + 1) != std::string_view::npos) {
      continue;
    }
    // When one character both opens and closes, an even count means each reference is closed: with
    // quotes, "A" has two and is outside, while "A" "B has three and is inside.
    if (options.labelOpen == options.labelClose &&
        std::count(before.begin(), before.end(), options.labelOpen) % 2 == 0) {
      continue;
    }
    for (const Label& label : game.labels) {
      // A name is offered once over all games, so the first game that has it supplies the kind and
      // number shown.
      if (!names.insert(label.name).second) continue;
      std::string detail = kKindLooks[label.kind].word;
      if (label.kind != labels::Define) detail += " " + std::to_string(label.number[game.big]);
      items.push_back(
          {DecodeBytes(SourcePage, label.name), kKindLooks[label.kind].completionKind, detail});
    }
  }
  return items;
}

// Builds the outline from the first game that holds the file: blocks at the top, each with the
// labels declared in it, and labels outside any block beside them.
std::vector<Symbol> Symbols(const std::string& path) {
  std::vector<Symbol> symbols;
  for (const GameState& state : Games) {
    const Game& game = state.results;
    int file = FileIndex(game, path);
    if (file < 0) continue;
    const Text* text = TextOfPath(path);
    if (text == nullptr) continue;
    std::vector<Symbol> blocks;
    // Byte extents of the blocks, kept in step with the blocks list by index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    for (const Block& block : game.blocks) {
      if (block.file != file) continue;
      Symbol symbol;
      Position start = PositionOf(*text, block.keyword.offset, EditorColumns);
      std::string_view line = EditorLine(*text, start.line);
      // Distance of the keyword from the start of its line; the symbol's name runs from there to
      // the line's end. The min below keeps substr from throwing when this lies past the visible
      // line.
      std::size_t from =
          block.keyword.offset - text->editorLines[static_cast<std::size_t>(start.line)];
      symbol.name = DecodeBytes(SourcePage, line.substr(std::min(from, line.size())));
      while (!symbol.name.empty() && (symbol.name.back() == ' ' || symbol.name.back() == '\t')) {
        symbol.name.pop_back();
      }
      // The protocol does not allow an empty symbol name.
      if (symbol.name.empty()) symbol.name = "block";
      symbol.detail = OutputName(game, block.outputFile);
      symbol.kind = block.outputFile >= 0 ? 3 : 2;  // Namespace, Module
      // A block that ends in another file is cut down to its first line here, as an offset in that
      // file means nothing in this one.
      std::uint32_t end = block.endFile == file ? block.endOffset : block.keyword.offset;
      Position endPosition = PositionOf(*text, end, EditorColumns);
      endPosition.character = static_cast<int>(EditorLine(*text, endPosition.line).size());
      // Moves the end to the end of its line by asking for a column beyond any real one and
      // converting back. This depends on OffsetOf limiting such a column to the line.
      endPosition = PositionOf(*text, OffsetOf(*text, {endPosition.line, 1 << 30}, EditorColumns),
                               EditorColumns);
      symbol.selection = {
          start, PositionOf(*text, block.keyword.offset + block.keyword.length, EditorColumns)};
      // An END_ line met before the block's own line (an include read twice
      // over) leaves the block its first line.
      if (Before(endPosition, symbol.selection.end)) endPosition = symbol.selection.end;
      symbol.range = {start, endPosition};
      blocks.push_back(std::move(symbol));
      // The max keeps the extent from running backwards when the end lies before the keyword.
      extents.emplace_back(block.keyword.offset, std::max(end, block.keyword.offset));
    }
    std::vector<Symbol> loose;
    for (const Label& label : game.labels) {
      if (label.file != file) continue;
      Symbol symbol;
      symbol.name = DecodeBytes(SourcePage, label.name);
      symbol.detail = kKindLooks[label.kind].word;
      if (label.kind != labels::Define)
        symbol.detail += " " + std::to_string(label.number[game.big]);
      symbol.kind = kKindLooks[label.kind].symbolKind;
      symbol.range = symbol.selection = RangeOf(path, label.declaredAt);
      bool placed = false;
      // Both the byte extent and the lines must fit, since the range may have been moved to whole
      // lines. The first fitting block takes the label, so it appears once even if blocks overlap.
      for (std::size_t b = 0; b < extents.size() && !placed; ++b) {
        // A declaration stands on its block's first line.
        Position blockStart = blocks[b].range.start;
        if (label.declaredAt.offset >= extents[b].first &&
            label.declaredAt.offset <= extents[b].second &&
            symbol.range.start.line >= blockStart.line &&
            symbol.range.start.line <= blocks[b].range.end.line) {
          blocks[b].children.push_back(symbol);
          placed = true;
        }
      }
      if (!placed) loose.push_back(std::move(symbol));
    }
    for (Symbol& symbol : blocks) symbols.push_back(std::move(symbol));
    for (Symbol& symbol : loose) symbols.push_back(std::move(symbol));
    break;  // one game's view of a file is enough
  }
  // Orders the top level by position, mixing blocks and loose labels; children keep the order of
  // the game's label list.
  std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    return a.range.start.line != b.range.start.line
               ? a.range.start.line < b.range.start.line
               : a.range.start.character < b.range.start.character;
  });
  return symbols;
}

// Merges the blocks of each game that holds the file, unlike Symbols, which stops at the first.
std::vector<Fold> Folds(const std::string& path) {
  std::vector<Fold> folds;
  std::set<std::pair<int, int>> seen;
  for (const GameState& state : Games) {
    const Game& game = state.results;
    int file = FileIndex(game, path);
    if (file < 0) continue;
    const Text* text = TextOfPath(path);
    if (text == nullptr) continue;
    for (const Block& block : game.blocks) {
      // Both ends must be in this file, because a fold is a pair of lines in one document.
      if (block.file != file || block.endFile != file) continue;
      int start = PositionOf(*text, block.keyword.offset, EditorColumns).line;
      int end = PositionOf(*text, block.endOffset, EditorColumns).line;
      if (end > start && seen.insert({start, end}).second) folds.push_back({start, end});
    }
  }
  return folds;
}

std::vector<Link> Links(const std::string& path) {
  std::vector<Link> links;
  std::set<std::pair<int, int>> seen;
  for (const GameState& state : Games) {
    const Game& game = state.results;
    int file = FileIndex(game, path);
    if (file < 0) continue;
    for (const Include& include : game.includes) {
      if (include.file != file) continue;
      Range range = RangeOf(path, include.name);
      // One link per place: if games resolve the same include differently, the first game's target
      // is used.
      if (!seen.insert({range.start.line, range.start.character}).second) continue;
      links.push_back({range, UriOf(PathOf(game, include.target))});
    }
  }
  return links;
}

// Forgets what was published, so the next DiagnosticsToPublish sends no clearing lists for earlier
// URIs; open documents still get theirs.
void ResetFeatures() {
  Published.clear();
}

}  // namespace lsp
