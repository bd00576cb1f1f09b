/*
 * Follows the scanning pass line by line and notes where the source will be read otherwise than it
 * looks: blocks that swallow lines, declarations that declare nothing, names in another letter
 * case. One shared State holds the lints found so far and up to two open blocks, a directive's and
 * a skipped one. Start empties it, LineRead and Referenced fill it during a run, and Finish
 * reports what is still open, moves the lints into the game and empties it again. Finish then adds
 * the checks that need the finished labels, writing them straight into the game.
 */
#include "language-server/lints.h"

#include <cstring>
#include <string_view>

#include "language-server/documents.h"
#include "numbering/labels/labels.h"
#include "numbering/shared/option_values.h"
#include "numbering/source/source.h"

namespace lsp::lints {

namespace {

// The lints' own scale, higher being graver; it is not the protocol's, where 1 is an error.
constexpr int kWarning = 1, kInformation = 0;

// A line that opened a block, where it stands.
struct Opener {
  bool open = false;
  int file = -1;
  int line = 0;
  Span at;
  int kind = -1;          // the declaration kind that opened it, or -1
  int blockKeyword = -1;  // the block keyword that opened it, or -1
  std::string word;       // as written, for the messages
};

// The two openers are kept apart because directive lines are looked at even inside a skipped
// block: a directive's block can open and close while the skipped one stays open.
struct ScanState {
  std::vector<Lint> found;
  Opener skipped;    // a block that the scanning pass skips
  Opener directive;  // a directive's block
  bool directiveIsComment = false;
};

ScanState State;

// Both ends are mapped on their own, so the span's length is counted in the text's offsets and not
// in the columns of the line as read.
Span SpanAt(const Text& text, int line, std::size_t column, std::size_t length) {
  std::size_t from = ReaderOffset(text, line, static_cast<int>(column));
  std::size_t to = ReaderOffset(text, line, static_cast<int>(column + length));
  return {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)};
}

void Add(int file, Span at, int line, int severity, const char* code, std::string message) {
  State.found.push_back({file, at, line, severity, code, std::move(message)});
}

// The first word of the statement, for a message.
std::string WordAt(std::string_view statement) {
  // Without a blank or tab `end` is npos, and substr then takes the whole statement.
  std::size_t end = statement.find_first_of(" \t");
  return std::string(statement.substr(0, end));
}

std::string Kind(int kind) {
  std::string keyword = labels::LabelKinds[kind].keyword;
  keyword.pop_back();  // its blank
  return keyword;
}

// Where the first complete label of `line` from `from` stands (between the
// delimiters in force); false when there is none.
bool LabelIn(std::string_view line, std::size_t from, std::size_t& open, std::size_t& close) {
  // In "[ab]" from 0, open is 0 and close 3, so the name has close - open - 1 = 2 characters. The
  // second search starts one further on, so that an opening delimiter is not its own close where
  // both are the same character. After false, `close` marks nothing.
  open = line.find(shared::LabelOpen(), from);
  if (open == std::string_view::npos) return false;
  close = line.find(shared::LabelClose(), open + 1);
  return close != std::string_view::npos;
}

// A directive line: its block opened or not, as the directive handler reads it.
void Directive(int file, const Text& text, int line, std::string_view read, std::size_t start) {
  const char* statement = read.data() + start;
  static constexpr const char* kWords[] = {"COMMENT", "INCLUDE", "OPTIONS"};
  bool comment = shared::ComparePrefix(statement + 1, kWords[0], 7) == 0;
  std::size_t textAt = 0;
  bool known = false;
  for (const char* word : kWords) {
    if (shared::ComparePrefix(statement + 1, word, 7) == 0) {
      // The keyword character and seven letters: the first column after the word.
      textAt = start + 8;
      known = true;
      break;
    }
  }
  if (!known) {
    // DEFINE has its text after the label, not after the word. Any other word leaves here with no
    // block opened, and LineRead goes on to its later checks.
    if (shared::ComparePrefix(statement + 1, "DEFINE", 6) != 0) return;
    std::size_t open, close;
    if (!LabelIn(read, start, open, close)) return;  // no block: the line is taken whole
    // An empty label puts the text at the line's end, so the test below cannot pass and the block
    // opens whatever follows.
    textAt = close == open + 1 ? read.size() : close + 1;
  }
  // Inline text needs two characters from textAt on, such as a blank and a letter. With start 0,
  // "#COMMENT x" has 10 characters and textAt is 8, so it is inline; "#COMMENT " has 9 and opens a
  // block.
  if (read.size() >= textAt + 2) return;  // inline
  State.directive = {true,
                     file,
                     line,
                     SpanAt(text, line, start, read.size() - start),
                     -1,
                     -1,
                     WordAt(read.substr(start))};
  State.directiveIsComment = comment;
}

// The lint stands at the line that opened the block, though it is added once the block's end is
// known; `until` completes the sentence.
void CommentSwallows(const char* until) {
  const Opener& opener = State.directive;
  Add(opener.file, opener.at, opener.line, kWarning, "comment-swallows",
      opener.word + " with nothing after it opens a comment block that runs to " + until +
          ": every line up to there is dropped");
}

}  // namespace

void Start() {
  State = ScanState();
}

// The order of the tests counts: an open directive block takes every line, then new directives are
// handled, then an open skipped block, and what is left is tested as a declaration or block
// keyword.
void LineRead(int file, const Text& text, int line) {
  // The line as the reader holds it, ended by its zero (copied where it is not).
  std::string_view read(source::CurrentLine, source::LineLength());
  // Declared outside the `if` because `read` and `statement` point into it until the method
  // returns.
  std::string copy;
  if (read.data()[read.size()] != '\0') {
    copy = read;
    read = copy;
  }
  std::size_t start = static_cast<std::size_t>(source::LineStart);
  if (start > read.size()) return;
  const char* statement = read.data() + start;
  // The second test keeps an empty statement from passing as a directive should the keyword
  // character be zero.
  const bool directiveLine = statement[0] == shared::KeywordChar() && statement[0] != '\0';

  if (State.directive.open) {
    if (directiveLine && source::IsBlockEnd(statement + 1)) {
      // Whichever END_ line comes first ends the block, so a comment closed by another directive's
      // END_ line is reported here before it is closed.
      if (State.directiveIsComment && shared::ComparePrefix(statement + 1, "END_COMMENT", 11) != 0)
        CommentSwallows(("its " + WordAt(statement) + " line").c_str());
      State.directive.open = false;
    }
    return;
  }
  if (directiveLine) {
    Directive(file, text, line, read, start);
    if (State.directive.open || shared::ComparePrefix(statement + 1, "COMMENT", 7) == 0 ||
        shared::ComparePrefix(statement + 1, "INCLUDE", 7) == 0 ||
        shared::ComparePrefix(statement + 1, "OPTIONS", 7) == 0 ||
        shared::ComparePrefix(statement + 1, "DEFINE", 6) == 0) {
      return;  // never reaches the scanning pass
    }
  }

  const int kind = labels::DeclarationIndex.Find(statement);
  std::size_t open, close;
  if (State.skipped.open) {
    // The kind of the END_ line is not compared with the opener. If the first block's END_ is
    // missing, the second block's END_ closes it, so the slip has to be caught at the second
    // opening line.
    if (source::IsBlockEnd(statement)) {
      State.skipped.open = false;
      return;
    }
    const int blockKeyword = kind >= 0 ? -1 : labels::BlockKeywordIndex.Find(statement);
    const Opener& opener = State.skipped;
    std::string where = " opened on line " + std::to_string(opener.line);
    // A declaration keyword counts when a complete label follows it, so that prose beginning with
    // such a word raises nothing; a block keyword needs no label.
    bool sameKind = (kind >= 0 && kind == opener.kind && LabelIn(read, start, open, close)) ||
                    (blockKeyword >= 0 && blockKeyword == opener.blockKeyword);
    if (sameKind) {
      Add(file, SpanAt(text, line, start, WordAt(statement).size()), line, kWarning,
          "block-in-block",
          WordAt(statement) + " inside the open " + opener.word + " block" + where +
              ": its END_ line is missing, so the two run together");
    } else if (kind >= 0 && LabelIn(read, start, open, close)) {
      Add(file, SpanAt(text, line, open + 1, close - open - 1), line, kWarning,
          "declaration-skipped",
          "declares nothing: the line stands inside the " + opener.word + " block" + where +
              ", which the scanning pass skips");
    }
    return;
  }

  if (kind >= 0) {
    if (kind <= labels::Message && LabelIn(read, start, open, close)) {
      std::size_t secondOpen, secondClose;
      if (LabelIn(read, close + 1, secondOpen, secondClose)) {
        // This span includes the delimiters, three characters for "[b]", since the message quotes
        // them too.
        Add(file, SpanAt(text, line, secondOpen, secondClose + 1 - secondOpen), line, kWarning,
            "second-label",
            "a " + Kind(kind) + " line declares its first label only: " +
                std::string(read.substr(secondOpen, secondClose + 1 - secondOpen)) +
                " is not declared here");
      }
    }
    // This holds with or without a label on the line: the kind alone decides whether the lines
    // after it are skipped.
    if (labels::LabelKinds[kind].skipsBlock) {
      State.skipped = {true,
                       file,
                       line,
                       SpanAt(text, line, start, WordAt(statement).size()),
                       kind,
                       -1,
                       WordAt(statement)};
    }
    return;
  }
  const int blockKeyword = labels::BlockKeywordIndex.Find(statement);
  if (blockKeyword >= 0) {
    State.skipped = {true,
                     file,
                     line,
                     SpanAt(text, line, start, WordAt(statement).size()),
                     -1,
                     blockKeyword,
                     WordAt(statement)};
    return;
  }
  for (int k = 0; k < labels::Define; ++k) {
    // The stored keyword ends in its blank, so one of length 7 has 6 letters, and the tab is
    // looked for at statement[6].
    const int letters = labels::LabelKinds[k].keywordLength - 1;
    if (read.size() > start + static_cast<std::size_t>(letters) && statement[letters] == '\t' &&
        shared::ComparePrefix(statement, labels::LabelKinds[k].keyword, letters) == 0) {
      Add(file, SpanAt(text, line, start, static_cast<std::size_t>(letters) + 1), line, kWarning,
          "tab-after-keyword",
          "a tab after " + Kind(k) +
              ": a declaration needs a blank there, so this line declares "
              "nothing");
      return;
    }
  }
}

namespace {

// A name written in another letter case than its declaration.
void LetterCase(int file, const Text& text, int line, Span name, std::string_view declared,
                std::vector<Lint>& into) {
  if (name.offset + name.length > text.bytes.size()) return;
  std::string written = text.bytes.substr(name.offset, name.length);
  // A carriage return inside the written name is no difference in spelling.
  std::erase(written, '\r');
  if (written == declared) return;
  into.push_back({file, name, line, kInformation, "letter-case",
                  "written " + written + ", declared " + std::string(declared) +
                      ": the same label only while CaseSensitive is off"});
}

}  // namespace

// Called during the run, so the lint waits in State; uses in DEFINE texts are compared in Finish.
void Referenced(int file, const Text& text, int line, Span name, const char* declared) {
  LetterCase(file, text, line, name, declared, State.found);
}

void Finish(Game& game) {
  if (State.skipped.open) {
    const Opener& opener = State.skipped;
    Add(opener.file, opener.at, opener.line, kWarning, "block-open",
        "the " + opener.word +
            " block is still open at the end of the input: no END_ line "
            "ends it, and the scanning pass skips every line after it");
  }
  if (State.directive.open) {
    if (State.directiveIsComment) {
      CommentSwallows("the end of the input");
    } else {
      const Opener& opener = State.directive;
      Add(opener.file, opener.at, opener.line, kWarning, "block-open",
          "the " + opener.word + " block is still open at the end of the input: no " +
              std::string(1, shared::KeywordChar()) + "END_ line ends it");
    }
  }
  // State is reset right after the move, so everything below must add to game.lints; a lint put in
  // State from here on would turn up in the next run.
  game.lints = std::move(State.found);
  State = ScanState();

  // The same in the texts of DEFINE lines, whose files are read already.
  for (const Reference& reference : game.macroUses) {
    const Label& label = game.labels[static_cast<std::size_t>(reference.label)];
    const Text* text = TextOfPath(game.files[static_cast<std::size_t>(reference.file)]);
    if (text == nullptr) continue;
    LetterCase(reference.file, *text, ReaderLineAt(*text, reference.name.offset), reference.name,
               label.name, game.lints);
  }

  // A kind whose numbers in the small version are nearly all given, where
  // the big version has more. A game that fills the big version's ranges
  // does so on purpose: nothing would help it.
  for (int k = 0; k < labels::kKindCount && !game.big; ++k) {
    // firstOfKind holds the index where each kind's labels begin, so the difference of two
    // neighbours is the kind's count. Short cuts take message numbers as well.
    int used = game.firstOfKind[k + 1] - game.firstOfKind[k];
    if (k == labels::Message) used += static_cast<int>(game.shortCuts.size());
    const int capacity = labels::CapacityIn(labels::Kind(k), 0);
    const int bigCapacity = labels::CapacityIn(labels::Kind(k), 1);
    const int left = capacity - used;
    // Reported when at most a tenth is left: of 100 numbers, 90 used leave 10 and are reported, 89
    // leave 11 and are not. Unused kinds, overfull ones and those the big version does not enlarge
    // are passed over.
    if (used == 0 || left < 0 || left * 10 > capacity || bigCapacity <= capacity) continue;
    const Label* last = nullptr;
    // Backwards to the last label that stands in a file, as the lint needs a place to be shown.
    for (int i = game.firstOfKind[k + 1] - 1; i >= game.firstOfKind[k] && last == nullptr; --i) {
      if (game.labels[static_cast<std::size_t>(i)].file >= 0)
        last = &game.labels[static_cast<std::size_t>(i)];
    }
    if (last == nullptr) continue;
    const Text* text = TextOfPath(game.files[static_cast<std::size_t>(last->file)]);
    int line = text == nullptr ? 0 : ReaderLineAt(*text, last->declaredAt.offset);
    std::string name = k == labels::Define ? "#DEFINE" : Kind(k);
    game.lints.push_back({last->file, last->declaredAt, line, kInformation, "numbers-used-up",
                          std::to_string(used) + " of the " + std::to_string(capacity) + " " +
                              name + " numbers of the small version are given, " +
                              std::to_string(left) + " left; the big version (+B) has " +
                              std::to_string(bigCapacity)});
  }
}

}  // namespace lsp::lints
