// Fuzz target of korvel-lsp's protocol layer: the input is what an editor
// sends on standard input, framing and all. The server answers what it can
// and goes on; it never crashes. Files on disk are not read: the open
// documents are the only files.

#include <cstdint>
#include <string>
#include <string_view>

#include "language-server/documents.h"
#include "language-server/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lsp::ReadDisk = false;
  std::string answers;
  lsp::Converse(std::string_view(reinterpret_cast<const char*>(data), size), answers);
  return 0;
}
