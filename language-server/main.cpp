// korvel-lsp: the language server of Quendar game sources.

#include "language-server/protocol.h"

int main(int argc, char** argv) {
  return lsp::Main(argc, argv);
}
