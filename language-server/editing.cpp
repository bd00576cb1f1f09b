/*
 * Answers the editor's rename requests and computes the semantic tokens that colour a file, both
 * from the results in Games. For a rename, FirstLabelAt finds the label under the cursor,
 * ForEachGameOfLabel runs every game that reads its declaration, and Refusal either collects the
 * places to change or gives a reason that stops the whole rename. For colouring, SemanticTokens
 * gathers byte ranges from the analysis, lets DirectiveTokens and KeywordOfLine add what must be
 * read from the lines themselves, then sorts them and packs them as numbers. Spans are byte
 * offsets in the source's code page until RangeOf or PositionOf turns them into editor positions.
 */
#include "language-server/editing.h"

#include <algorithm>
#include <map>
#include <set>

#include "language-server/analysis.h"
#include "language-server/documents.h"
#include "language-server/features.h"
#include "numbering/console/diagnostics.h"
#include "numbering/labels/labels.h"

namespace lsp {

// The numbers sent to the editor are positions in this list, so its order must stay that of the
// TokenType enum below.
const std::vector<const char*> TokenTypes = {"keyword", "decorator", "variable",
                                             "macro",   "comment",   "string"};
const std::vector<const char*> TokenModifiers = {"declaration", "unresolved"};

namespace {

enum TokenType { KeywordToken, DirectiveToken, LabelToken, MacroToken, CommentToken, StringToken };
// Bit masks, one bit for each entry of TokenModifiers in order: 1 is bit 0, 2 is bit 1.
constexpr int kDeclaration = 1, kUnresolved = 2;

constexpr int kPrintMessageLength = 12;

// An open document is named by the URI the editor gave, which may be spelled differently from the
// one UriOfPath would build for the same path.
std::string UriOf(const std::string& path) {
  auto open = OpenDocuments.find(path);
  return open != OpenDocuments.end() ? open->second.uri : UriOfPath(path);
}

const std::string& PathOf(const Game& game, int file) {
  return game.files[static_cast<std::size_t>(file)];
}

bool Holds(Span span, std::size_t offset) {
  // The end counts too, so a cursor right behind the name still finds it: offset 10 and length 3
  // accept 10 to 13.
  return offset >= span.offset && offset <= span.offset + span.length;
}

Range RangeOf(const std::string& path, Span span) {
  const Text* text = TextOfPath(path);
  // An unreadable file gives the empty default range.
  if (text == nullptr) return {};
  return {PositionOf(*text, span.offset, EditorColumns),
          PositionOf(*text, span.offset + span.length, EditorColumns)};
}

// Editor lines count from 0, so one is added for the reader of the message.
std::string Where(const Game& game, int file, Span at) {
  const std::string& path = PathOf(game, file);
  const Text* text = TextOfPath(path);
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (text == nullptr) return name;
  return name + " line " + std::to_string(PositionOf(*text, at.offset, EditorColumns).line + 1);
}

// A label named at a position of a file of a game: a use, a use inside a
// DEFINE text, or its declaration.
struct Named {
  // Points at a game owned elsewhere, in Games when it comes from FirstLabelAt, and is good only
  // while that game stays in place.
  const Game* game = nullptr;
  int label = -1;
  Span at;
};

Named LabelAt(const Game& game, const std::string& path, std::size_t offset) {
  Named named;
  named.game = &game;
  int file = FileIndex(game, path);
  if (file < 0) return named;
  // Uses are searched before declarations, and the first span that holds the offset wins, also
  // where two names touch.
  for (const std::vector<Reference>* list : {&game.references, &game.macroUses}) {
    for (const Reference& reference : *list) {
      // A use built from a macro's text stands where the macro's own use
      // stands: that one is meant.
      if (reference.file == file && !reference.fromMacro && Holds(reference.name, offset)) {
        named.label = reference.label;
        named.at = reference.name;
        return named;
      }
    }
  }
  for (std::size_t i = 0; i < game.labels.size(); ++i) {
    const Label& label = game.labels[i];
    if (label.file == file && Holds(label.declaredAt, offset)) {
      named.label = static_cast<int>(i);
      named.at = label.declaredAt;
      return named;
    }
  }
  return named;
}

Named FirstLabelAt(const std::string& path, Position position) {
  const Text* text = TextOfPath(path);
  if (text == nullptr) return {};
  std::size_t offset = OffsetOf(*text, position, EditorColumns);
  // Several games may read the same file; the first one with a label at this place answers.
  for (const GameState& state : Games) {
    Named named = LabelAt(state.results, path, offset);
    if (named.label >= 0) return named;
  }
  return {};
}

bool SameLetters(std::string_view a, std::string_view b, bool caseSensitive) {
  // The comparison goes byte by byte, so names of different length can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (caseSensitive || shared::UpperCase(a[i]) != shared::UpperCase(b[i])) return false;
  }
  return true;
}

// Whether the text of macro `macro` names label `wanted` between the label
// delimiters of its DEFINE line, itself or through the macros it names.
bool MacroNames(const Game& game, int macro, int wanted, std::set<int>& seen) {
  // Macros may name each other in a circle; one already visited is not entered again. `seen` must
  // therefore be empty at the outermost call.
  if (!seen.insert(macro).second) return false;
  const Label& define = game.labels[static_cast<std::size_t>(macro)];
  if (define.file < 0) return false;
  // The delimiters and case rule are those of the DEFINE line, not of the line that uses the
  // macro.
  shared::LineOptions options = OptionsAt(game, define.file, define.declaredAt.offset);
  const std::string& text = define.macroText;
  for (std::size_t from = 0;;) {
    // With "[" and "]" as delimiters, "a [b] c" gives open 2 and close 4, so the name is the one
    // character at 3 and the search goes on at 5. An opening delimiter without a closing one ends
    // the search.
    std::size_t open = text.find(options.labelOpen, from);
    if (open == std::string::npos) return false;
    std::size_t close = text.find(options.labelClose, open + 1);
    if (close == std::string::npos) return false;
    int named = FindLabelNamed(game, std::string_view(text).substr(open + 1, close - open - 1),
                               options.caseSensitive);
    if (named == wanted) return true;
    // Labels are stored kind by kind, so an index from the first Define label on is followed as a
    // macro. The -1 of an unknown name falls below it and is skipped.
    if (named >= game.firstOfKind[labels::Define] && MacroNames(game, named, wanted, seen))
      return true;
    from = close + 1;
  }
}

// Why renaming label `index` of `game` to `name` (bytes) cannot be done, or
// an empty text; the places of its name go into `sites`.
std::string Refusal(const Game& game, int index, const std::string& name,
                    std::vector<std::pair<int, Span>>& sites) {
  const Label& label = game.labels[static_cast<std::size_t>(index)];
  // The label must have a declaration, since its file is used as an index below; Rename turns away
  // labels without one. After a refusal `sites` may be only partly filled and is not to be used.
  sites.emplace_back(label.file, label.declaredAt);
  for (const std::vector<Reference>* list : {&game.references, &game.macroUses}) {
    for (const Reference& reference : *list) {
      if (reference.label != index) continue;
      if (!reference.fromMacro) {
        sites.emplace_back(reference.file, reference.name);
        continue;
      }
      // Built from a macro's text: renamed with that text when the text
      // names it, not when the name is put together from pieces.
      int macro = -1;
      // Looks for the macro use that stands where this reference was reported. Spans that merely
      // touch count as the same place, and the last match in game.references is the one taken.
      for (const Reference& use : game.references) {
        if (!use.fromMacro && use.file == reference.file &&
            use.name.offset <= reference.name.offset + reference.name.length &&
            reference.name.offset <= use.name.offset + use.name.length && use.label >= 0 &&
            game.labels[static_cast<std::size_t>(use.label)].kind == labels::Define) {
          macro = use.label;
        }
      }
      std::set<int> seen;
      // When the macro's text spells the name out, no site is added here: the name inside the
      // DEFINE text is listed in macroUses and is changed there.
      if (macro < 0 || !MacroNames(game, macro, index, seen)) {
        return "a use of " + std::string(1, label.open) + label.name + label.close + " at " +
               Where(game, reference.file, reference.name) +
               " is built from a macro's text: it cannot be renamed";
      }
    }
  }
  // Delimiters and the case rule can change from line to line, so the new name is tested under the
  // options of every place it would be written to.
  for (const auto& [file, at] : sites) {
    shared::LineOptions options = OptionsAt(game, file, at.offset);
    for (char delimiter : {options.labelOpen, options.labelClose}) {
      if (name.find(delimiter) != std::string::npos) {
        return "the new name holds " + std::string(1, delimiter) + ", a label delimiter at " +
               Where(game, file, at);
      }
    }
    for (std::size_t other = 0; other < game.labels.size(); ++other) {
      const Label& known = game.labels[other];
      // Labels of every kind are compared, and the label itself is left out, so a change of letter
      // case alone is not refused as taken.
      if (static_cast<int>(other) == index || !SameLetters(known.name, name, options.caseSensitive))
        continue;
      std::string kind = labels::LabelKinds[known.kind].keyword;
      // Drops the last character of the keyword; SemanticTokens likewise colours one character
      // less than keywordLength.
      kind.pop_back();
      return "the new name is taken: " + std::string(1, known.open) + known.name + known.close +
             " is a " + kind + " label" +
             (known.file >= 0 ? " declared at " + Where(game, known.file, known.declaredAt) : "");
    }
  }
  return {};
}

RenameAnswer Refused(std::string reason) {
  RenameAnswer answer;
  answer.refused = true;
  answer.reason = std::move(reason);
  return answer;
}

}  // namespace

// Only finds the label and offers its present name, turned back into UTF-8. Whether a new name can
// be used is decided in Rename.
RenameAnswer PrepareRename(const std::string& path, Position position) {
  Named named = FirstLabelAt(path, position);
  if (named.label < 0) return Refused("no label here");
  RenameAnswer answer;
  answer.range = RangeOf(path, named.at);
  answer.placeholder =
      DecodeBytes(SourcePage, named.game->labels[static_cast<std::size_t>(named.label)].name);
  return answer;
}

RenameAnswer Rename(const std::string& path, Position position, const std::string& newName) {
  if (newName.empty()) return Refused("the new name is empty");
  // Label names in a game are bytes of the source's code page, so the checks need the new name in
  // that form; the edits carry the editor's own text.
  std::string name = EncodeText(SourcePage, newName);
  if (name.find_first_of("\r\n") != std::string::npos)
    return Refused("a label is written on one line");
  Named named = FirstLabelAt(path, position);
  if (named.label < 0) return Refused("no label here");
  const Label& wanted = named.game->labels[static_cast<std::size_t>(named.label)];
  if (wanted.file < 0) return Refused("the label has no declaration to rename");
  // The analysis that ran for colouring and lookup may hold uses of the open documents only, so
  // the label is passed on by its declaration, which identifies it in each game.
  const std::string declaredIn = PathOf(*named.game, wanted.file);

  // The same declaration in every game that reads it.
  std::map<std::string, std::set<std::uint32_t>> done;
  RenameAnswer answer;
  std::map<std::string, std::vector<Edit>> byUri;
  std::string reason;
  ForEachGameOfLabel(declaredIn, wanted.declaredAt.offset, [&](const Game& game, int i) {
    std::vector<std::pair<int, Span>> sites;
    // One refusal is enough to stop the rename in all games; the games that follow are then passed
    // over, and no edit is returned.
    if (reason.empty()) reason = Refusal(game, i, name, sites);
    if (!reason.empty()) return;
    for (const auto& [file, at] : sites) {
      const std::string& sitePath = PathOf(game, file);
      // A file shared by two games reports the same places twice. The set of offsets lets each
      // place be edited once, as a second edit would overlap the first.
      if (!done[sitePath].insert(at.offset).second) continue;
      byUri[UriOf(sitePath)].push_back({RangeOf(sitePath, at), newName});
    }
  });
  if (!reason.empty()) return Refused(reason);
  for (auto& [uri, edits] : byUri) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
      return a.range.start.line != b.range.start.line
                 ? a.range.start.line < b.range.start.line
                 : a.range.start.character < b.range.start.character;
    });
    answer.edits.emplace_back(uri, std::move(edits));
  }
  return answer;
}

namespace {

struct Token {
  // Both in bytes of the source; they become editor columns only when the data is packed.
  std::uint32_t offset, length;
  int type, modifiers;
};

bool Letters(std::string_view line, std::size_t at, std::string_view word, bool caseSensitive) {
  // The length test comes first, so substr is never asked to start behind the end of a short line.
  return line.size() >= at + word.size() &&
         SameLetters(line.substr(at, word.size()), word, caseSensitive);
}

// The directives of a file and what their blocks hold, line by line, with
// the options in force at each line.
void DirectiveTokens(const Game& game, int file, const Text& text, std::vector<Token>& tokens) {
  // Carries over from line to line: inside a block, lines are not read as directives until one
  // begins with the keyword character and END_.
  enum { None, Comment, Other } block = None;
  const int lines = static_cast<int>(text.readerLines.size());
  for (int line = 1; line <= lines; ++line) {
    std::uint32_t lineOffset = text.readerLines[static_cast<std::size_t>(line) - 1];
    // Asked for anew at each line, because the keyword character, the delimiters and the case rule
    // may change on the way.
    shared::LineOptions options = OptionsAt(game, file, lineOffset);
    std::string read = ReaderLine(text, line);
    std::size_t start = read.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    // Columns of the line as read need not equal byte distances in the file, so both ends go
    // through ReaderOffset.
    auto at = [&](std::size_t column, std::size_t length, int type) {
      std::size_t from = ReaderOffset(text, line, static_cast<int>(column));
      std::size_t to = ReaderOffset(text, line, static_cast<int>(column + length));
      tokens.push_back(
          {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), type, 0});
    };
    const bool keywordChar = read[start] == options.keywordChar;
    if (block != None) {
      if (keywordChar && Letters(read, start + 1, "END_", options.caseSensitive)) {
        // Without a blank or tab, find_first_of gives npos and the min takes the end of the line
        // instead.
        at(start, std::min(read.find_first_of(" \t", start), read.size()) - start, DirectiveToken);
        block = None;
      } else if (block == Comment) {
        at(start, read.size() - start, CommentToken);
      }
      continue;
    }
    if (!keywordChar) continue;
    std::size_t textAt = 0;
    bool comment = Letters(read, start + 1, "COMMENT", options.caseSensitive);
    if (comment || Letters(read, start + 1, "INCLUDE", options.caseSensitive) ||
        Letters(read, start + 1, "OPTIONS", options.caseSensitive)) {
      // The keyword character and seven letters, the length of all three words.
      textAt = start + 8;
    } else if (Letters(read, start + 1, "DEFINE", options.caseSensitive)) {
      std::size_t open = read.find(options.labelOpen, start);
      std::size_t close =
          open == std::string::npos ? open : read.find(options.labelClose, open + 1);
      at(start, 7, DirectiveToken);
      if (close == std::string::npos) continue;
      // With a name between the delimiters, the text begins behind the closing one. With nothing
      // between them, textAt is the end of the line, so the test below opens a block.
      textAt = close == open + 1 ? read.size() : close + 1;
      if (read.size() < textAt + 2) block = Other;
      continue;
    } else {
      continue;
    }
    at(start, 8, DirectiveToken);
    // Two characters are needed, a separator and at least one of text. With the keyword at column
    // 0, textAt is 8: a line of 10 characters holds its text itself, one of 9 opens a block.
    if (read.size() >= textAt + 2) {
      if (comment) at(textAt, read.size() - textAt, CommentToken);
    } else {
      block = comment ? Comment : Other;
    }
  }
}

// The keyword at the statement start of the line that holds `offset`.
void KeywordOfLine(const Text& text, std::uint32_t offset, std::size_t length,
                   std::vector<Token>& tokens) {
  int line = ReaderLineAt(text, offset);
  std::string read = ReaderLine(text, line);
  std::size_t start = read.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  // A length of 0 asks for the whole first word, up to a blank, a tab or the end of the line.
  if (length == 0) length = std::min(read.find_first_of(" \t", start), read.size()) - start;
  length = std::min(length, read.size() - start);
  std::size_t from = ReaderOffset(text, line, static_cast<int>(start));
  std::size_t to = ReaderOffset(text, line, static_cast<int>(start + length));
  tokens.push_back(
      {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), KeywordToken, 0});
}

}  // namespace

std::vector<int> SemanticTokens(const std::string& path) {
  std::vector<int> data;
  const Text* text = TextOfPath(path);
  if (text == nullptr) return data;
  const Game* game = nullptr;
  int file = -1;
  // Colours come from the first game that reads the file; later games are not merged in.
  for (const GameState& state : Games) {
    file = FileIndex(state.results, path);
    if (file >= 0) {
      game = &state.results;
      break;
    }
  }
  if (game == nullptr) return data;

  std::vector<Token> tokens;
  auto labelType = [&](int label) {
    return game->labels[static_cast<std::size_t>(label)].kind == labels::Define ? MacroToken
                                                                                : LabelToken;
  };
  for (std::size_t i = 0; i < game->labels.size(); ++i) {
    const Label& label = game->labels[i];
    if (label.file != file) continue;
    tokens.push_back({label.declaredAt.offset, label.declaredAt.length,
                      labelType(static_cast<int>(i)), kDeclaration});
    // The keyword of a macro's declaration is left to DirectiveTokens, which colours DEFINE as a
    // directive.
    if (label.kind != labels::Define) {
      KeywordOfLine(*text, label.declaredAt.offset,
                    static_cast<std::size_t>(labels::LabelKinds[label.kind].keywordLength) - 1,
                    tokens);
    }
  }
  for (const std::vector<Reference>* list : {&game->references, &game->macroUses}) {
    for (const Reference& reference : *list) {
      // Names that came out of a macro's text are not written at their place, so they get no token
      // of their own.
      if (reference.file != file || reference.fromMacro) continue;
      tokens.push_back(
          {reference.name.offset, reference.name.length, labelType(reference.label), 0});
    }
  }
  for (const Problem& problem : game->problems) {
    // The span includes both delimiters. At offset 20 with length 6 the name is the 4 bytes from
    // 21 on; the test for 2 keeps the unsigned subtraction from wrapping round.
    if (problem.file != file || problem.number != console::LabelNotDefined ||
        problem.at.length < 2) {
      continue;
    }
    tokens.push_back({problem.at.offset + 1, problem.at.length - 2, LabelToken, kUnresolved});
  }
  for (const Block& block : game->blocks) {
    if (block.file == file) {
      // The keyword without the blank that some keywords end with.
      std::uint32_t length = block.keyword.length;
      // The bound is tested before the byte is read, as the text may have changed since the run
      // that gave the offset.
      if (length > 0 && block.keyword.offset + length <= text->bytes.size() &&
          text->bytes[block.keyword.offset + length - 1] == ' ') {
        --length;
      }
      tokens.push_back({block.keyword.offset, length, KeywordToken, 0});
    }
    // A block without an END_ line has endFile -1 and matches no file. The opening and closing
    // lines are tested apart because they may lie in different files.
    if (block.endFile == file) KeywordOfLine(*text, block.endOffset, 0, tokens);
  }
  for (const ShortCut& shortCut : game->shortCuts) {
    if (shortCut.file != file) continue;
    tokens.push_back({shortCut.at.offset, kPrintMessageLength, KeywordToken, 0});
    shared::LineOptions options = OptionsAt(*game, file, shortCut.at.offset);
    int line = ReaderLineAt(*text, shortCut.at.offset);
    std::string read = ReaderLine(*text, line);
    std::size_t from = static_cast<std::size_t>(ReaderColumnAt(*text, line, shortCut.at.offset)) +
                       kPrintMessageLength;
    std::size_t open = read.find(options.messageOpen, std::min(from, read.size()));
    if (open == std::string::npos) continue;
    std::size_t close = read.find(options.messageClose, open + 1);
    // A message that is not closed on this line is coloured to the end of the line.
    std::size_t end = close == std::string::npos ? read.size() : close + 1;
    std::size_t a = ReaderOffset(*text, line, static_cast<int>(open));
    std::size_t b = ReaderOffset(*text, line, static_cast<int>(end));
    tokens.push_back(
        {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a), StringToken, 0});
  }
  // Comes last on purpose: at equal offsets the tokens collected above win over those of the
  // directives.
  DirectiveTokens(*game, file, *text, tokens);

  // In the order of the file; where two overlap, the one found first stays
  // (a declaration before its own pass through the replacement).
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const Token& a, const Token& b) { return a.offset < b.offset; });
  Position last{0, 0};
  // The first byte behind the last token sent. A token that starts earlier is dropped, so a long
  // token hides whatever begins inside it.
  std::uint32_t covered = 0;
  for (const Token& token : tokens) {
    if (token.length == 0 || token.offset < covered) continue;
    Position start = PositionOf(*text, token.offset, EditorColumns);
    Position end = PositionOf(*text, token.offset + token.length, EditorColumns);
    // A token must lie on one line and have a width in editor columns. One skipped here changes
    // neither `covered` nor `last`.
    if (end.line != start.line || end.character <= start.character) continue;
    covered = token.offset + token.length;
    data.push_back(start.line - last.line);
    data.push_back(start.line == last.line ? start.character - last.character : start.character);
    data.push_back(end.character - start.character);
    data.push_back(token.type);
    data.push_back(token.modifiers);
    last = start;
  }
  return data;
}

}  // namespace lsp
