// Fuzz target of korvel-lsp's analysis: a game and its include, open in the
// editor, then edited; after each edit the games are analysed and every
// feature is asked at positions all over both files. Every range given must
// lie in its file, start before it ends, and nothing may crash.
//
// Input: <GAME.QND> NUL <INC.QND> [NUL <edit>]... (four edits at the most)
//   edit: <where> <cut> <text>: the bytes from where * size / 256 on, cut
//   of them, replaced by text (GAME.QND; the first bit of where picks INC.QND).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/broken.h"
#include "language-server/analysis.h"
#include "language-server/documents.h"
#include "language-server/features.h"

namespace {

constexpr const char* kGame = "file:///fuzz/GAME.QND";
constexpr const char* kInclude = "file:///fuzz/INC.QND";

void CheckRange(const std::string& uri, const lsp::Range& range) {
  std::string path = lsp::PathOfUri(uri);
  const lsp::Text* text = lsp::TextOfPath(path);
  if (text == nullptr) return;  // another file: not open, and the disk is not read
  auto lines = static_cast<int>(text->editorLines.size());
  if (range.start.line < 0 || range.end.line >= lines || range.start.character < 0 ||
      range.end.character < 0) {
    fuzz::Broken("a range outside its file");
  }
  if (range.start.line > range.end.line ||
      (range.start.line == range.end.line && range.start.character > range.end.character)) {
    fuzz::Broken("a range that ends before it starts");
  }
}

void AskEverything(const std::string& uri) {
  std::string path = lsp::PathOfUri(uri);
  const lsp::Text* text = lsp::TextOfPath(path);
  if (text == nullptr) return;
  for (const lsp::Symbol& symbol : lsp::Symbols(path)) CheckRange(uri, symbol.range);
  for (const lsp::Link& link : lsp::Links(path)) CheckRange(uri, link.range);
  lsp::Folds(path);
  // A few columns of the first lines: the starts, the labels' usual
  // places, the middle and the end.
  auto lines = static_cast<int>(text->editorLines.size());
  for (int line = 0; line < lines && line < 12; ++line) {
    int length = static_cast<int>(lsp::EditorLine(*text, line).size());
    for (int character : {0, 6, length / 2, length}) {
      lsp::Position at{line, character};
      for (const lsp::Location& location : lsp::Definition(path, at)) {
        CheckRange(location.uri, location.range);
      }
      for (const lsp::Location& location : lsp::References(path, at, true)) {
        CheckRange(location.uri, location.range);
      }
      lsp::HoverText hover = lsp::Hover(path, at);
      if (hover.found) CheckRange(uri, hover.range);
      lsp::Complete(path, at);
    }
  }
}

void Analyse() {
  lsp::AnalyseAll();
  for (const auto& [uri, diagnostics] : lsp::DiagnosticsToPublish()) {
    for (const lsp::Diagnostic& diagnostic : diagnostics) CheckRange(uri, diagnostic.range);
  }
  AskEverything(kGame);
  AskEverything(kInclude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lsp::ReadDisk = false;
  lsp::ResetDocuments();
  lsp::ResetGames();
  lsp::ResetFeatures();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    std::size_t end = input.find('\0', at);
    parts.push_back(
        input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::string texts[2] = {std::string(parts[0]), parts.size() > 1 ? std::string(parts[1]) : ""};
  lsp::PutDocument(kGame, 1, texts[0]);
  lsp::PutDocument(kInclude, 1, texts[1]);
  Analyse();
  for (std::size_t e = 2; e < parts.size() && e < 6; ++e) {
    std::string_view edit = parts[e];
    if (edit.size() < 2) continue;
    auto where = static_cast<std::uint8_t>(edit[0]);
    std::string& text = texts[where & 1];
    std::size_t from = text.size() * where / 256;
    std::size_t cut = std::min<std::size_t>(static_cast<std::uint8_t>(edit[1]), text.size() - from);
    text.replace(from, cut, edit.substr(2));
    lsp::PutDocument((where & 1) ? kInclude : kGame, static_cast<int>(e), text);
    Analyse();
  }
  lsp::ResetDocuments();
  lsp::ResetGames();
  lsp::ResetFeatures();
  return 0;
}
