// Starting the game compiler and runner after a run.
#pragma once

namespace tools {

constexpr const char* ToolNames[4] = {"VALTOR", "VALTORB", "MIRRA", "MIRRAB"};

/// Starts the compiler (and the runner) when Generate or Run asks for them.
/// Returns false when a program was asked for and could not run or failed.
bool InvokeTools();

/// Starts `name` with the one argument; 0 success, positive failure, -1
/// not found or not startable.
int InvokeProgram(const char* name, const char* argument);

/// Deletes the file named like the source with `extension`.
void DeleteIntermediate(const char* extension);

}  // namespace tools
