// CMDSCAN's entry: the arguments, joined with one blank each, are the name.
#include <string>

#include "command-numbering/cmdscan.h"
#include "host/host.h"

int main(int argc, char** argv) {
  host::StartPlain();
  std::string name;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) name += ' ';
    name += argv[i];
  }
  host::Exit(cmdscan::Run(name));
}
