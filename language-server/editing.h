// Renaming a label everywhere KORVEL would find it, and the colours of a
// source as KORVEL reads it (the OPTIONS in force at each line, what each
// name turned out to be).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "language-server/text.h"

namespace lsp {

struct Edit {
  Range range;
  std::string newText;
};

/// What a rename asks for, or why it cannot be done.
struct RenameAnswer {
  bool refused = false;
  std::string reason;
  Range range;              // prepareRename: the name to be renamed
  std::string placeholder;  // ... and as it reads now
  std::vector<std::pair<std::string, std::vector<Edit>>> edits;  // by URI
};

/// Whether the label at the position can be renamed, and where its name stands.
RenameAnswer PrepareRename(const std::string& path, Position position);

/// The edits that rename the label at the position to `newName` (the
/// editor's text) at its declaration and every use, in every game.
RenameAnswer Rename(const std::string& path, Position position, const std::string& newName);

/// The semantic token types and modifiers, in the order the numbers mean.
extern const std::vector<const char*> TokenTypes;
extern const std::vector<const char*> TokenModifiers;

/// The tokens of a file, encoded as the protocol sends them (five numbers each).
std::vector<int> SemanticTokens(const std::string& path);

}  // namespace lsp
