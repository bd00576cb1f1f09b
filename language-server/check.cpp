/*
 * Runs one analysis of a game from command-line arguments and prints what came of it as console
 * lines. Check joins the option words, calls Analyse, and only then fetches the text that
 * host::fake holds, since the run is what produces it. The slips follow on stdout, each formatted
 * by LineOf, which takes its title from kTitles and the offending text from TextOfPath. The status
 * returned is the run's own, so slips alone do not change it.
 */
#include "language-server/check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/fake_host.h"
#include "language-server/analysis.h"
#include "language-server/documents.h"

namespace lsp {

namespace {

// clang-format off
// The message of each slip as KORVEL's diagnostic lines have theirs: at most
// 20 characters, in parentheses.
struct Title {
  const char* code;
  const char* message;
};
// A code missing from this table is still reported, under the title "(Slip)" that LineOf starts
// with.
constexpr Title kTitles[] = {
    {"declaration-skipped", "(Declares nothing)"},
    {"tab-after-keyword",   "(Tab after keyword)"},
    {"block-open",          "(Block still open)"},
    {"block-in-block",      "(Missing END_ line)"},
    {"comment-swallows",    "(Comment swallows)"},
    {"second-label",        "(Second label)"},
    {"letter-case",         "(Letter case)"},
    {"numbers-used-up",     "(Few numbers left)"},
};
// clang-format on

constexpr std::size_t kShownWhole = 29;  // longer offending texts are cut
// 26 characters and the three dots make 29, so a cut text is as long as the longest one shown
// whole.
constexpr std::size_t kShownCut = 26;    // ... after this many characters, and "..." appended
constexpr int kColonColumn = 21;         // of the colon, counted from the message's start

std::string DosName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The diagnostic line of a slip: "Warning: NAME.QND     @  12 (message)  : text".
std::string LineOf(const Game& game, const Lint& lint) {
  const char* message = "(Slip)";
  for (const Title& title : kTitles) {
    if (lint.code == title.code) message = title.message;
  }
  std::string offending;
  // When the file's text cannot be had, the line is still printed, with nothing behind the colon.
  if (const Text* text = TextOfPath(game.files[static_cast<std::size_t>(lint.file)])) {
    std::string read = ReaderLine(*text, lint.line);
    std::size_t from = static_cast<std::size_t>(ReaderColumnAt(*text, lint.line, lint.at.offset));
    // A label is shown from its opening delimiter on, as KORVEL shows one.
    if (from > 0 && from <= read.size() &&
        read[from - 1] == OptionsAt(game, lint.file, lint.at.offset).labelOpen) {
      --from;
    }
    offending = read.substr(std::min(from, read.size()));
  }
  if (offending.size() > kShownWhole) offending = offending.substr(0, kShownCut) + "...";
  char head[64];
  std::snprintf(head, sizeof head, "%s%-12s @%4d ", lint.severity == 1 ? "Warning: " : "Info:    ",
                DosName(game.files[static_cast<std::size_t>(lint.file)]).c_str(), lint.line);
  std::string out = head + std::string(message);
  int written = static_cast<int>(std::char_traits<char>::length(message));
  // A title of 14 characters gets 21 - 14 - 1 = 6 blanks, which puts the colon in column 21. The
  // max keeps the count from falling below zero for a longer title.
  out += std::string(static_cast<std::size_t>(std::max(kColonColumn - written, 1)) - 1, ' ');
  return out + ": " + offending + "\n";
}

}  // namespace

int Check(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "korvel-lsp: --check needs the name of a game's source\n");
    return 1;
  }
  std::string options;
  for (int i = 1; i < argc; ++i) options += std::string(i > 1 ? " " : "") + argv[i];
  std::filesystem::path main = std::filesystem::absolute(argv[0]);
  Game game = Analyse(main.generic_string(), options);
  std::string said = host::fake::DosOutput();
  std::fwrite(said.data(), 1, said.size(), stdout);
  std::string reported = host::fake::ReportOutput();
  std::fwrite(reported.data(), 1, reported.size(), stderr);
  // These point into game.lints, which must stay unchanged until the last line is printed.
  std::vector<const Lint*> order;
  for (const Lint& lint : game.lints) order.push_back(&lint);
  // Files come in the order of game.files, the main source first; slips of the same line keep
  // their order in game.lints.
  std::stable_sort(order.begin(), order.end(), [](const Lint* a, const Lint* b) {
    return a->file != b->file ? a->file < b->file : a->line < b->line;
  });
  for (const Lint* lint : order) std::fputs(LineOf(game, *lint).c_str(), stdout);
  std::fflush(stdout);
  return game.status;
}

}  // namespace lsp
