// The documents the editor has open, as bytes in the sources' code page, and
// the files on disk that the features read, by path; file URIs and paths.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "language-server/codepage.h"
#include "language-server/text.h"

namespace lsp {

struct Document {
  std::string uri;
  int version = 0;
  Text text;  // the editor's text in the code page of the setting
};

/// The open documents, by path.
extern std::map<std::string, Document> OpenDocuments;

/// The code page of the sources (the setting quendar.encoding).
extern CodePage SourcePage;

/// Whether files on disk are read at all (off for fuzzing: the open
/// documents are then the only files).
extern bool ReadDisk;

/// The path that a file URI names ("file:///c%3A/x" is "c:/x"); empty for
/// another scheme.
std::string PathOfUri(std::string_view uri);

/// The file URI of a path.
std::string UriOfPath(std::string_view path);

/// Opens or replaces a document with the editor's (UTF-8) text.
void PutDocument(const std::string& uri, int version, std::string_view text);

/// How the editor counts columns (positionEncodings).
extern Columns EditorColumns;

/// Replaces the editor's range from `start` to `end` of an open document
/// with `text` (UTF-8): an incremental change.
void EditDocument(const std::string& uri, int version, Position start, Position end,
                  std::string_view text);

/// Forgets a closed document.
void DropDocument(const std::string& uri);

/// The text of a file: the open document, else the file on disk as it is
/// now (the last four read are kept until ForgetDiskTexts; a pointer to one
/// of them stays valid until four others have been asked for); null when it
/// cannot be read.
const Text* TextOfPath(const std::string& path);

/// Forgets the texts read from disk (their files may have changed).
void ForgetDiskTexts();

/// Every document open and every text read, dropped (tests and fuzzing).
void ResetDocuments();

}  // namespace lsp
