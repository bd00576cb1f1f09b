// CMDSCAN's entry: the arguments, joined with one blank each, are the name.
#include <cstring>
#include <string>

#include "command-numbering/cmdscan.h"
#include "host/host.h"

namespace {

// "--help" or "--version" as the only argument: what every other command-line
// tool answers to them, on standard output, status 0.
void AnswerLongOption(const char* argument) {
  const char* answer = nullptr;
  if (std::strcmp(argument, "--help") == 0) {
    answer =
        "Usage: cmdscan name\n"
        "Reads the command file name.cmd and writes name.scn: every line trimmed and in\n"
        "capitals, every line that begins with COMMAND numbered. The numbered lines are\n"
        "shown here.\n";
  } else if (std::strcmp(argument, "--version") == 0) {
    answer = "cmdscan (Quendar) " QUENDAR_VERSION "\n";
  }
  if (answer == nullptr) return;
  host::DosWrite(answer, std::strlen(answer));
  host::Exit(cmdscan::kSuccess);
}

}  // namespace

int main(int argc, char** argv) {
  host::StartPlain();
  if (argc == 2) AnswerLongOption(argv[1]);
  std::string name;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) name += ' ';
    name += argv[i];
  }
  host::Exit(cmdscan::Run(name));
}
