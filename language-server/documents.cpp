/*
 * Holds the open documents and a small cache of disk files, both by path, and turns file URIs into
 * those paths and back. PutDocument, EditDocument and DropDocument follow the editor; each change
 * of the bytes is followed by IndexLines, because positions are looked up through the line index.
 * TextOfPath serves the other features and prefers an open document to the cache and the cache to
 * the disk. SourcePage and EditorColumns are shared settings that apply at the moment a text is
 * stored or edited.
 */
#include "language-server/documents.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lsp {

std::map<std::string, Document> OpenDocuments;
CodePage SourcePage = CodePage::Cp437;
Columns EditorColumns = Columns::Utf16;
bool ReadDisk = true;

namespace {

// The texts read from disk for the features, the last few used, until ForgetDiskTexts.
struct DiskText {
  Text text;
  unsigned long used;  // when it was last asked for
};
constexpr std::size_t kDiskTextsKept = 4;
std::map<std::string, DiskText> DiskTexts;
// A running count that serves as a clock: a higher `used` means asked for more recently.
unsigned long DiskTextsUsed = 0;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DriveAt(std::string_view path, std::size_t at) {
  return path.size() >= at + 2 && std::isalpha(static_cast<unsigned char>(path[at])) &&
         path[at + 1] == ':';
}

}  // namespace

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  // The scheme is compared letter for letter; the empty path makes PutDocument ignore the
  // document.
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  // An authority other than the local machine is a share: //host/...
  std::string path;
  if (!uri.empty() && uri[0] != '/') path = "//";
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // A "%" without two hex digits behind it is kept as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
        HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // "/c:/x" is the Windows path "c:/x".
  if (path.size() >= 3 && path[0] == '/' && DriveAt(path, 1)) path.erase(0, 1);
  return path;
}

std::string UriOfPath(std::string_view path) {
  std::string uri = "file://";
  if (DriveAt(path, 0)) uri += '/';
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      uri += '/';
    } else if (std::isalnum(byte) || std::string_view("/-._~").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

void PutDocument(const std::string& uri, int version, std::string_view text) {
  std::string path = PathOfUri(uri);
  if (path.empty()) return;
  Document& document = OpenDocuments[path];
  document.uri = uri;
  document.version = version;
  document.text.page = SourcePage;
  document.text.bytes = EncodeText(SourcePage, text);
  IndexLines(document.text);
}

void EditDocument(const std::string& uri, int version, Position start, Position end,
                  std::string_view text) {
  auto found = OpenDocuments.find(PathOfUri(uri));
  if (found == OpenDocuments.end()) return;
  Document& document = found->second;
  document.version = version;
  // Both ends are worked out before the replacement, while the line index still fits the bytes.
  std::size_t from = OffsetOf(document.text, start, EditorColumns);
  // An end before the start counts as the start, so the text is then inserted and nothing removed.
  std::size_t to = std::max(from, OffsetOf(document.text, end, EditorColumns));
  document.text.bytes.replace(from, to - from, EncodeText(SourcePage, text));
  IndexLines(document.text);
}

void DropDocument(const std::string& uri) {
  OpenDocuments.erase(PathOfUri(uri));
}

const Text* TextOfPath(const std::string& path) {
  auto open = OpenDocuments.find(path);
  if (open != OpenDocuments.end()) return &open->second.text;
  auto known = DiskTexts.find(path);
  if (known != DiskTexts.end()) {
    known->second.used = ++DiskTextsUsed;
    return &known->second.text;
  }
  std::error_code error;
  // ReadDisk is looked at only after the cache, so a text already cached is still given out when
  // it is off.
  if (!ReadDisk || !std::filesystem::is_regular_file(path, error)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  Text text;
  text.page = SourcePage;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text.bytes = std::move(bytes).str();
  IndexLines(text);
  // A few files at a time: a game's files together may not fit in memory.
  if (DiskTexts.size() >= kDiskTextsKept) {
    auto oldest = std::min_element(
        DiskTexts.begin(), DiskTexts.end(),
        [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    DiskTexts.erase(oldest);
  }
  // A map does not move its other entries on insertion, so pointers given out earlier stay good
  // until their own entry is erased.
  DiskText& kept = DiskTexts[path];
  kept.text = std::move(text);
  kept.used = ++DiskTextsUsed;
  return &kept.text;
}

void ForgetDiskTexts() {
  DiskTexts.clear();
}

// ReadDisk keeps its value.
void ResetDocuments() {
  OpenDocuments.clear();
  DiskTexts.clear();
  SourcePage = CodePage::Cp437;
  EditorColumns = Columns::Utf16;
}

}  // namespace lsp
