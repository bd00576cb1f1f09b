// The language server's conversation with the editor: JSON-RPC messages with
// Content-Length framing on standard input and output (LSP 3.17).
#pragma once

#include <string>
#include <string_view>

namespace lsp {

/// The program: serves the editor until it says exit or goes away. Returns
/// the exit status (0 after shutdown and exit, 1 otherwise).
int Main(int argc, char** argv);

/// Runs the bytes of `input` through the framing and the dispatch as if they
/// came on standard input, each analysis run at once, and appends what the
/// server would write to `output` (fuzzing). Every state of the server is
/// fresh at the start.
void Converse(std::string_view input, std::string& output);

}  // namespace lsp
