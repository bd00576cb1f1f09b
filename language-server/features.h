// What the editor asks of the games' results: each answer in the editor's
// positions, by path and URI, without the protocol's own form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "language-server/text.h"

namespace lsp {

struct Location {
  std::string uri;
  Range range;
};

struct Diagnostic {
  Range range;
  int severity;  // the protocol's: 1 Error, 2 Warning, 3 Information, 4 Hint
  std::string message;
  std::string code;          // the program's own name of it, or empty
  bool unnecessary = false;  // shown faded: a label nobody refers to
};

/// The diagnostics of every file of every game, by URI: every file that has
/// some, and every file that had some at the last call and has none now.
std::vector<std::pair<std::string, std::vector<Diagnostic>>> DiagnosticsToPublish();

/// Label to its declaration; an INCLUDE line to its file.
std::vector<Location> Definition(const std::string& path, Position position);

/// Every use of the label at the position (in every game that holds it,
/// DEFINE texts included), and its declaration when asked.
std::vector<Location> References(const std::string& path, Position position,
                                 bool includeDeclaration);

struct HoverText {
  bool found = false;
  std::string markdown;
  Range range;
};
HoverText Hover(const std::string& path, Position position);

struct Completion {
  std::string label;
  int kind;  // the protocol's CompletionItemKind
  std::string detail;
};
/// The labels, when the position lies inside the label delimiters in force.
std::vector<Completion> Complete(const std::string& path, Position position);

struct Symbol {
  std::string name;
  std::string detail;
  int kind;  // the protocol's SymbolKind
  Range range, selection;
  std::vector<Symbol> children;
};
std::vector<Symbol> Symbols(const std::string& path);

struct Fold {
  int startLine, endLine;
};
std::vector<Fold> Folds(const std::string& path);

struct Link {
  Range range;
  std::string target;
};
std::vector<Link> Links(const std::string& path);

/// Forgets what was published (tests and fuzzing).
void ResetFeatures();

}  // namespace lsp
