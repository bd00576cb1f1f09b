// The silent slips of an author: lines that KORVEL reads without a word but
// not as the author meant them. Found while the scanning pass reads the
// source (so that includes, OPTIONS and the keyword character are as KORVEL
// has them), and from a finished run's labels and references.
#pragma once

#include <string>
#include <vector>

#include "language-server/analysis.h"

namespace lsp::lints {

/// Forgets the slips of the last run; the next run starts here.
void Start();

/// The line just read by the scanning pass (KORVEL's current line, with the
/// options in force), of file `file`, whose lines `text` holds.
void LineRead(int file, const Text& text, int line);

/// A reference replaced (not one out of a macro's text): the name as written
/// at `name` of file `file` against the label's name as declared.
void Referenced(int file, const Text& text, int line, Span name, const char* declared);

/// The end of the run: the blocks still open, and the slips that need the
/// whole store (letter case of references, numbers used up), into `game`.
void Finish(Game& game);

}  // namespace lsp::lints
