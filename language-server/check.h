// korvel-lsp --check GAME [options]: one analysis of a game, told on the
// console as KORVEL tells its own diagnostics, for make and the editors'
// error lists.
#pragma once

namespace lsp {

/// Runs the check on the arguments after "--check"; returns KORVEL's status.
int Check(int argc, char** argv);

}  // namespace lsp
