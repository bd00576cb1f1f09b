// The one place that knows JSON: the framing, the messages and their
// dispatch. Everything below it works on plain values.

#include "language-server/protocol.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "language-server/analysis.h"
#include "language-server/check.h"
#include "language-server/documents.h"
#include "language-server/editing.h"
#include "language-server/features.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lsp {

using nlohmann::json;

namespace {

constexpr const char* kVersion = "1.0.0";
// The refusal in Handle names this limit as 64 MB; change both together.
constexpr std::size_t kLargestMessage = 64u * 1024 * 1024;  // bytes of one message's content
constexpr std::size_t kLongestHeader = 4096;                // characters of one header line
constexpr auto kPause = std::chrono::milliseconds(150);     // after an edit, before the analysis

// JSON-RPC and LSP error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
// For a request that is well formed but cannot be carried out, here a refused rename.
constexpr int kRequestFailed = -32803;

// ---- Framing ----------------------------------------------------------------------

/// A stream of bytes read in blocks.
struct Input {
  // May give fewer bytes than asked for; only 0 means the end.
  std::function<std::size_t(char*, std::size_t)> read;  // 0 at the end
  char block[64 * 1024];
  std::size_t start = 0, end = 0;
  bool ended = false;

  // One byte as 0 to 255, or -1 at the end. `ended` keeps `read` from being called again once it
  // has returned 0.
  int Get() {
    if (start == end) {
      if (ended) return -1;
      end = read(block, sizeof block);
      start = 0;
      if (end == 0) {
        ended = true;
        return -1;
      }
    }
    return static_cast<unsigned char>(block[start++]);
  }

  // Moves `count` bytes into `out` (or drops them when `out` is null); false
  // when the input ends first.
  bool Take(std::size_t count, std::string* out) {
    while (count > 0) {
      // Get fills an empty block but also takes its first byte, so the step back returns that byte
      // to the block. At the end of input start and end stay equal, and the next line gives up.
      if (start == end && Get() >= 0) --start;
      if (start == end) return false;
      std::size_t piece = std::min(count, end - start);
      if (out != nullptr) out->append(block + start, piece);
      start += piece;
      count -= piece;
    }
    return true;
  }
};

// After TooLarge the content has been read past, so the next message can follow; End also covers
// input that stops in the middle of a message's content.
enum class Framed { Message, TooLarge, Malformed, End };

// Reads one header line, without its line end; false at the end of input.
bool HeaderLine(Input& input, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  for (;;) {
    int c = input.Get();
    // A last line without a line end is still handed over; the call after it finds nothing and
    // returns false.
    if (c < 0) return !line.empty();
    if (c == '\n') break;
    if (line.size() < kLongestHeader) {
      line += static_cast<char>(c);
    } else {
      // The rest of the line is read but not kept, so memory stays bounded and the next call
      // begins at a new line.
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

Framed ReadMessage(Input& input, std::string& body) {
  body.clear();
  std::string line;
  bool tooLong = false;
  bool any = false;
  // A bad header line clears this without leaving the loop: the header is read on to its blank
  // line before the message is given up.
  bool valid = true;
  long long length = -1;
  for (;;) {
    // Input that ends between messages is a plain end; ending inside a header makes it malformed.
    if (!HeaderLine(input, line, tooLong)) return any ? Framed::Malformed : Framed::End;
    if (line.empty() && !tooLong) {
      if (!any) continue;  // blank lines between messages
      break;
    }
    any = true;
    std::size_t colon = line.find(':');
    if (tooLong || colon == std::string::npos) {
      valid = false;
      continue;
    }
    std::string name = line.substr(0, colon);
    // Header names are compared without regard to letter case.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "content-length") continue;
    std::string value = line.substr(colon + 1);
    std::size_t at = value.find_first_not_of(" \t");
    std::size_t stop = value.find_last_not_of(" \t");
    if (at == std::string::npos) {
      valid = false;
      continue;
    }
    value = value.substr(at, stop - at + 1);
    // Eighteen digits fit in a long long, so stoll below cannot overflow. A sign is no digit and
    // is refused here too.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
      valid = false;
      continue;
    }
    length = std::stoll(value);
  }
  // A length still at -1 means that no Content-Length line was seen.
  if (!valid || length < 0) return Framed::Malformed;
  auto size = static_cast<std::size_t>(length);
  if (size > kLargestMessage) {
    // Read past it, never holding it.
    return input.Take(size, nullptr) ? Framed::TooLarge : Framed::End;
  }
  if (!input.Take(size, &body)) return Framed::End;
  return Framed::Message;
}

// ---- Output ---------------------------------------------------------------------

std::function<bool(const std::string&)> WriteOut;  // false when the editor is gone

void Send(const json& message) {
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them and the
  // answer would be lost.
  std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  // The length counts the bytes of the body, not its characters, and leaves out the header and its
  // blank line.
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // The editor is gone: nothing is left to do, and the reader may be in a read.
  if (!WriteOut(framed)) std::_Exit(1);
}

void Answer(const json& id, json result) {
  Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Refuse(const json& id, int code, const std::string& message) {
  Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Without an id, which tells the editor that no answer is expected.
void Notify(const std::string& method, json params) {
  Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// ---- Plain values to JSON and back -------------------------------------------------

json ToJson(Position position) {
  return {{"line", position.line}, {"character", position.character}};
}

json ToJson(const Range& range) {
  return {{"start", ToJson(range.start)}, {"end", ToJson(range.end)}};
}

json ToJson(const Location& location) {
  return {{"uri", location.uri}, {"range", ToJson(location.range)}};
}

json ToJson(const Symbol& symbol) {
  json children = json::array();
  // Calls itself for each level, so the tree of symbols comes out nested as it is.
  for (const Symbol& child : symbol.children) children.push_back(ToJson(child));
  json out = {{"name", symbol.name},
              {"kind", symbol.kind},
              {"range", ToJson(symbol.range)},
              {"selectionRange", ToJson(symbol.selection)},
              {"children", children}};
  if (!symbol.detail.empty()) out["detail"] = symbol.detail;
  return out;
}

// A missing member or a wrong type throws a json exception, which Deliver turns into an "invalid
// params" answer. The handlers rely on this and test nothing themselves.
Position PositionIn(const json& params) {
  const json& position = params.at("position");
  return {position.at("line").get<int>(), position.at("character").get<int>()};
}

std::string PathIn(const json& params) {
  return PathOfUri(params.at("textDocument").at("uri").get<std::string>());
}

// ---- The session ------------------------------------------------------------------

struct Session {
  bool initialized = false;
  bool shutDown = false;
  bool exited = false;
  bool dirty = false;  // an analysis is due
  // Has a meaning only while `dirty` is set.
  std::chrono::steady_clock::time_point due;
};

Session State;
// Kept beside State.shutDown because the reader thread reads it when it ends the process; State
// itself belongs to the thread that handles the messages.
std::atomic<bool> ShutDownSeen{false};

void TakeSettings(const json& settings) {
  if (!settings.is_object()) return;
  // The settings may come wrapped in a "quendar" object or bare; both forms are taken.
  const json* quendar = &settings;
  if (settings.contains("quendar") && settings["quendar"].is_object())
    quendar = &settings["quendar"];
  // A name that is absent or no string leaves the old value as it was.
  auto text = [&](const char* name, std::string& into) {
    if (quendar->contains(name) && (*quendar)[name].is_string())
      into = (*quendar)[name].get<std::string>();
  };
  text("mainSource", CurrentSettings.mainSource);
  text("options", CurrentSettings.options);
  std::string encoding = CurrentSettings.encoding;
  text("encoding", encoding);
  CodePage page = CodePageNamed(encoding);
  if (page != SourcePage) {
    // The open documents' bytes in the new code page.
    for (auto& [path, document] : OpenDocuments) {
      // Decoded with the old page before the new one is set, then encoded again. The bytes may
      // differ in number afterwards, so the line index has to be built anew.
      std::string shown = DecodeBytes(SourcePage, document.text.bytes);
      document.text.page = page;
      document.text.bytes = EncodeText(page, shown);
      IndexLines(document.text);
    }
    // Changed after the loop, since the loop still decodes with the old page.
    SourcePage = page;
  }
  CurrentSettings.encoding = encoding;
}

void Publish() {
  for (auto& [uri, diagnostics] : DiagnosticsToPublish()) {
    // The list stays empty for a file that has lost its diagnostics, and sending it empty is what
    // clears them in the editor.
    json list = json::array();
    for (const Diagnostic& diagnostic : diagnostics) {
      json item = {{"range", ToJson(diagnostic.range)},
                   {"severity", diagnostic.severity},
                   {"source", "korvel"},
                   {"message", diagnostic.message}};
      if (!diagnostic.code.empty()) item["code"] = diagnostic.code;
      // 1 is the protocol's DiagnosticTag "Unnecessary".
      if (diagnostic.unnecessary) item["tags"] = json::array({1});
      list.push_back(std::move(item));
    }
    Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", std::move(list)}});
  }
}

void AnalyseNow() {
  // Cleared first, so that an analysis made early for a request also cancels the one that was due
  // after the pause.
  State.dirty = false;
  AnalyseAll();
  Publish();
}

void Changed() {
  State.dirty = true;
  // Each further edit moves the time back: edits at 0 and 100 ms are analysed together at 250 ms,
  // not at 150.
  State.due = std::chrono::steady_clock::now() + kPause;
}

// Before an answer that needs the results: the edits so far analysed.
void UpToDate() {
  if (State.dirty) AnalyseNow();
}

// Change kind 2 promises that edits may come as ranges, which the didChange branch must then
// apply. The position encoding is read from EditorColumns, so Initialize has to settle that before
// it calls this.
json Capabilities() {
  return {
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", json::array({"[", "<", "{", "(", "|"})}}},
      {"documentSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"renameProvider", {{"prepareProvider", true}}},
      {"semanticTokensProvider",
       {{"legend", {{"tokenTypes", TokenTypes}, {"tokenModifiers", TokenModifiers}}},
        {"full", true}}},
      {"positionEncoding", EditorColumns == Columns::Utf8 ? "utf-8" : "utf-16"},
  };
}

json Initialize(const json& params) {
  // UTF-16 is the protocol's default; UTF-8 is taken wherever it stands in the editor's list.
  EditorColumns = Columns::Utf16;
  if (params.contains("capabilities")) {
    const json& capabilities = params["capabilities"];
    if (capabilities.contains("general") && capabilities["general"].contains("positionEncodings")) {
      for (const json& encoding : capabilities["general"]["positionEncodings"]) {
        if (encoding == "utf-8") EditorColumns = Columns::Utf8;
      }
    }
  }
  WorkspaceFolders.clear();
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const json& folder : params["workspaceFolders"]) {
      std::string path = PathOfUri(folder.at("uri").get<std::string>());
      if (!path.empty()) WorkspaceFolders.push_back(path);
    }
  }
  // The older rootUri counts only when no workspace folder gave a path.
  if (WorkspaceFolders.empty() && params.contains("rootUri") && params["rootUri"].is_string()) {
    std::string path = PathOfUri(params["rootUri"].get<std::string>());
    if (!path.empty()) WorkspaceFolders.push_back(path);
  }
  for (std::string& folder : WorkspaceFolders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  if (params.contains("initializationOptions")) TakeSettings(params["initializationOptions"]);
  return {{"capabilities", Capabilities()},
          {"serverInfo", {{"name", "korvel-lsp"}, {"version", kVersion}}}};
}

json Completions(const json& params) {
  json items = json::array();
  for (const Completion& item : Complete(PathIn(params), PositionIn(params))) {
    items.push_back({{"label", item.label}, {"kind", item.kind}, {"detail", item.detail}});
  }
  return items;
}

json HoverAnswer(const json& params) {
  HoverText hover = Hover(PathIn(params), PositionIn(params));
  // A null result is how the protocol says that there is nothing to show here.
  if (!hover.found) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", hover.markdown}}},
          {"range", ToJson(hover.range)}};
}

json LocationsAnswer(const std::vector<Location>& locations) {
  json list = json::array();
  for (const Location& location : locations) list.push_back(ToJson(location));
  return list;
}

// The requests, with what each answers.
using RequestHandler = json (*)(const json& params);
// The handlers are plain function pointers, which the lambdas below can become because they
// capture nothing. Deliver catches what they throw.
struct RequestRow {
  const char* method;
  RequestHandler handler;
  bool needsResults;  // the edits are analysed first
};

// clang-format off
const RequestRow kRequests[] = {
    {"textDocument/definition", [](const json& p) {
         return LocationsAnswer(Definition(PathIn(p), PositionIn(p))); }, true},
    {"textDocument/references", [](const json& p) {
         // Tested with contains first: on a const json, operator[] must not be given a missing
         // key.
         bool declaration = p.contains("context") && p["context"].value("includeDeclaration", false);
         return LocationsAnswer(References(PathIn(p), PositionIn(p), declaration)); }, true},
    {"textDocument/hover", HoverAnswer, true},
    {"textDocument/completion", Completions, true},
    {"textDocument/documentSymbol", [](const json& p) {
         json list = json::array();
         for (const Symbol& symbol : Symbols(PathIn(p))) list.push_back(ToJson(symbol));
         return list; }, true},
    {"textDocument/foldingRange", [](const json& p) {
         json list = json::array();
         for (const Fold& fold : Folds(PathIn(p))) {
           list.push_back({{"startLine", fold.startLine}, {"endLine", fold.endLine}});
         }
         return list; }, true},
    {"textDocument/semanticTokens/full", [](const json& p) -> json {
         // The return type has to be written out, as none can be deduced from a braced list.
         return {{"data", SemanticTokens(PathIn(p))}}; }, true},
    {"textDocument/documentLink", [](const json& p) {
         json list = json::array();
         for (const Link& link : Links(PathIn(p))) {
           list.push_back({{"range", ToJson(link.range)}, {"target", link.target}});
         }
         return list; }, true},
};
// clang-format on

void Notification(const std::string& method, const json& params) {
  // Stands before the test for initialization, so that an editor can end the server at any time.
  if (method == "exit") {
    State.exited = true;
    return;
  }
  // Dropped in silence: a notification has no id that a refusal could name.
  if (!State.initialized) return;
  if (method == "textDocument/didOpen") {
    const json& document = params.at("textDocument");
    PutDocument(document.at("uri").get<std::string>(), document.value("version", 0),
                document.at("text").get<std::string>());
    Changed();
  } else if (method == "textDocument/didChange") {
    const json& document = params.at("textDocument");
    // Applied in the order given, since each range refers to the text as the changes before it
    // have left it.
    for (const json& change : params.at("contentChanges")) {
      const std::string uri = document.at("uri").get<std::string>();
      const int version = document.value("version", 0);
      // Without a range the change carries the whole new text.
      if (change.contains("range")) {
        const json& range = change["range"];
        auto position = [](const json& at) {
          return Position{at.at("line").get<int>(), at.at("character").get<int>()};
        };
        EditDocument(uri, version, position(range.at("start")), position(range.at("end")),
                     change.at("text").get<std::string>());
      } else {
        PutDocument(uri, version, change.at("text").get<std::string>());
      }
    }
    Changed();
  } else if (method == "textDocument/didClose") {
    DropDocument(params.at("textDocument").at("uri").get<std::string>());
    Changed();
  } else if (method == "textDocument/didSave" || method == "workspace/didChangeWatchedFiles") {
    Changed();
  } else if (method == "workspace/didChangeConfiguration") {
    if (params.contains("settings")) TakeSettings(params["settings"]);
    Changed();
  }
}

void Request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    // The order of these tests fixes the refusal: a second initialize first, then anything sent
    // before the first one, then anything after shutdown.
    if (State.initialized) return Refuse(id, kInvalidRequest, "initialize was sent already");
    json result = Initialize(params);
    // Set after Initialize has returned: bad parameters throw out of it, and the server then still
    // accepts another initialize.
    State.initialized = true;
    return Answer(id, std::move(result));
  }
  if (!State.initialized) return Refuse(id, kServerNotInitialized, "the server is not initialized");
  if (State.shutDown) return Refuse(id, kInvalidRequest, "the server is shut down");
  if (method == "shutdown") {
    State.shutDown = true;
    ShutDownSeen = true;
    return Answer(id, nullptr);
  }
  // Kept out of the table because a rename can be refused with a reason, while a table handler can
  // return nothing but a result.
  if (method == "textDocument/prepareRename" || method == "textDocument/rename") {
    UpToDate();
    RenameAnswer answer =
        method == "textDocument/rename"
            ? Rename(PathIn(params), PositionIn(params), params.at("newName").get<std::string>())
            : PrepareRename(PathIn(params), PositionIn(params));
    if (answer.refused) return Refuse(id, kRequestFailed, answer.reason);
    if (method == "textDocument/prepareRename") {
      return Answer(id, {{"range", ToJson(answer.range)}, {"placeholder", answer.placeholder}});
    }
    // An object keyed by URI, with one list of edits for each file.
    json changes = json::object();
    for (const auto& [uri, edits] : answer.edits) {
      json list = json::array();
      for (const Edit& edit : edits) {
        list.push_back({{"range", ToJson(edit.range)}, {"newText", edit.newText}});
      }
      changes[uri] = std::move(list);
    }
    return Answer(id, {{"changes", std::move(changes)}});
  }
  for (const RequestRow& row : kRequests) {
    if (method != row.method) continue;
    if (row.needsResults) UpToDate();
    return Answer(id, row.handler(params));
  }
  Refuse(id, kMethodNotFound, "unknown method " + method);
}

// The id of a message that could not be parsed, where the text shows one.
json IdIn(const std::string& body) {
  // Takes the first "id" in the text, without any parsing: a body cut off after {"id": 7, still
  // gives 7. Null when nothing usable follows.
  std::size_t at = body.find("\"id\"");
  if (at == std::string::npos) return nullptr;
  at = body.find(':', at);
  if (at == std::string::npos) return nullptr;
  ++at;
  while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
  std::size_t end = at;
  if (end < body.size() && body[end] == '"') {
    end = body.find('"', end + 1);
    if (end == std::string::npos) return nullptr;
    // The text between the quotes as it stands; escapes in it are not resolved.
    return body.substr(at + 1, end - at - 1);
  }
  while (end < body.size() &&
         (std::isdigit(static_cast<unsigned char>(body[end])) || body[end] == '-'))
    ++end;
  // At most 18 characters, so that stoll cannot overflow; a lone "-" passes this test and is
  // caught below.
  if (end == at || end - at > 18) return nullptr;
  try {
    return std::stoll(body.substr(at, end - at));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void Deliver(const std::string& body) {
  // With exceptions turned off, a failed parse returns a discarded value, tested on the next line.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) return Refuse(IdIn(body), kParseError, "the message is no JSON");
  if (!message.is_object()) return Refuse(nullptr, kInvalidRequest, "the message is no object");
  json id = message.contains("id") ? message["id"] : json();
  // An id that is null, a fraction or an object is present yet not usable, and is refused below
  // rather than taken for a notification.
  bool hasId = message.contains("id") && (id.is_number_integer() || id.is_string());
  if (!message.contains("method") || !message["method"].is_string()) {
    if (message.contains("result") || message.contains("error"))
      return;  // an answer to nothing asked
    return Refuse(hasId ? id : json(), kInvalidRequest, "the message names no method");
  }
  std::string method = message["method"].get<std::string>();
  json params = message.contains("params") ? message["params"] : json::object();
  try {
    if (hasId) {
      Request(id, method, params);
    } else if (!message.contains("id")) {
      Notification(method, params);
    } else {
      Refuse(nullptr, kInvalidRequest, "the id is neither a number nor a text");
    }
  } catch (const json::exception& error) {
    // This handler has to come before the one for std::exception, from which json::exception
    // derives; otherwise bad parameters would be reported as an internal error. A failed
    // notification gets no answer.
    if (hasId) Refuse(id, kInvalidParams, std::string("bad parameters: ") + error.what());
  } catch (const std::exception& error) {
    if (hasId) Refuse(id, kInternalError, error.what());
  }
}

// Puts the globals of the session back to their starting values, so that one conversation leaves
// nothing to the next.
void ResetSession() {
  State = Session();
  ShutDownSeen = false;
  ResetDocuments();
  ResetGames();
  ResetFeatures();
  CurrentSettings = Settings();
  WorkspaceFolders.clear();
  EditorColumns = Columns::Utf16;
}

// ---- What the reader thread hands over --------------------------------------------

struct Event {
  Framed kind;
  std::string body;
};

std::mutex QueueLock;
std::condition_variable QueueFilled;
std::deque<Event> Queue;

// Runs on the reader thread and touches the queue under its lock, never the session. Reading goes
// on while an analysis is busy, so the end of input is noticed at once.
void ReadAll(Input& input) {
  for (;;) {
    Event event;
    event.kind = ReadMessage(input, event.body);
    {
      std::lock_guard<std::mutex> lock(QueueLock);
      // The End event is queued too, which lets the main loop finish by itself before the wait
      // below is over.
      Queue.push_back(event);
    }
    QueueFilled.notify_one();
    if (event.kind == Framed::End) break;
  }
  // The editor is gone: whatever the server is busy with, it ends soon.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  std::fflush(stdout);
  // Reached when the main thread has not ended the process within the 900 ms; the status tells
  // whether a shutdown request came first.
  std::_Exit(ShutDownSeen ? 0 : 1);
}

// One event; false when the server is to end.
bool Handle(const Event& event) {
  switch (event.kind) {
    case Framed::End:
      return false;
    case Framed::TooLarge:
      // The id is null here and in the next case, because no content was kept from which to take
      // one.
      Refuse(nullptr, kInvalidRequest, "the message is larger than 64 MB");
      return true;
    case Framed::Malformed:
      Refuse(nullptr, kParseError, "the message's header is malformed");
      return true;
    case Framed::Message:
      Deliver(event.body);
      return !State.exited;
  }
  return true;
}

void Usage() {
  std::printf(
      "Usage: korvel-lsp [--stdio]\n"
      "       korvel-lsp --check GAME [options]\n"
      "The language server of Quendar game sources: speaks the Language Server\n"
      "Protocol on standard input and output. With --check, numbers GAME in\n"
      "KORVEL's test mode and shows its diagnostics and the slips it passes over\n"
      "in silence, each in KORVEL's diagnostic line; the status is KORVEL's.\n");
}

}  // namespace

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Everything after --check goes to Check: in "korvel-lsp --check GAME x", i is 1 and argc 4,
    // so it gets the two arguments from GAME on.
    if (argument == "--check") return Check(argc - i - 1, argv + i + 1);
    if (argument == "--version") {
      std::printf("korvel-lsp %s\n", kVersion);
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      Usage();
      return 0;
    }
    if (argument != "--stdio") {
      std::fprintf(stderr, "korvel-lsp: unknown argument %s\n", argument.c_str());
      return 1;
    }
  }
#ifdef _WIN32
  // In text mode Windows would translate line ends, and the byte counts in Content-Length would no
  // longer match.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  WriteOut = [](const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
  };
  // Static, so that the detached thread can use it for as long as the process runs, and the block
  // is not on the stack.
  static Input input;
  // What has come so far, without waiting for a whole block.
  input.read = [](char* buffer, std::size_t size) -> std::size_t {
    for (;;) {
#ifdef _WIN32
      int got = _read(0, buffer, static_cast<unsigned>(size));
#else
      ssize_t got = ::read(0, buffer, size);
      // A signal broke the read off before any byte came; that is not the end of the input.
      if (got < 0 && errno == EINTR) continue;
#endif
      // A read error is treated like the end of the input.
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
  };
  std::thread reader([] { ReadAll(input); });
  reader.detach();
  for (;;) {
    std::unique_lock<std::mutex> lock(QueueLock);
    if (Queue.empty()) {
      if (State.dirty) {
        // Waits for a message or for the due time, whichever comes first. Messages that are
        // waiting go before the analysis, so a run of edits is taken in before it starts.
        QueueFilled.wait_until(lock, State.due, [] { return !Queue.empty(); });
        if (Queue.empty()) {
          // Released before the analysis, or the reader could not queue messages while it runs.
          lock.unlock();
          AnalyseNow();
          continue;
        }
      } else {
        QueueFilled.wait(lock, [] { return !Queue.empty(); });
      }
    }
    Event event = std::move(Queue.front());
    Queue.pop_front();
    // Handling can take long, so the event is moved out and the lock given up first.
    lock.unlock();
    if (!Handle(event)) break;
  }
  std::fflush(stdout);
  // As the protocol asks: 0 when exit followed a shutdown request, 1 otherwise, which includes
  // input that simply ends.
  int status = State.exited && State.shutDown ? 0 : 1;
  // Ends the process without running destructors, since the reader thread may still be in a read
  // and using `input`.
  std::_Exit(status);
}

// A whole conversation from memory, on the calling thread: the same framing and handling as in
// Main, with the answers appended to `output` and no queue.
void Converse(std::string_view bytes, std::string& output) {
  ResetSession();
  WriteOut = [&output](const std::string& text) {
    output += text;
    return true;
  };
  Input input;
  std::size_t at = 0;
  input.read = [&](char* buffer, std::size_t size) {
    // Becomes 0 once all bytes are handed out, which Input takes as the end.
    std::size_t piece = std::min(size, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, piece);
    at += piece;
    return piece;
  };
  for (;;) {
    Event event;
    event.kind = ReadMessage(input, event.body);
    if (!Handle(event)) break;
    // Analyses right after each message instead of after a pause, so the output does not depend on
    // timing.
    if (State.dirty) AnalyseNow();
  }
  ResetSession();
}

}  // namespace lsp
