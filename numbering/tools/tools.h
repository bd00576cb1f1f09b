// Starting the game compiler and runner after a run.
#pragma once

namespace tools {

/// Starts the compiler (and the runner) when Generate or Run asks for them.
/// Returns false when a program was asked for and could not run or failed.
bool InvokeTools();

}  // namespace tools
