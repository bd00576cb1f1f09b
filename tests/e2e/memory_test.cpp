// The output pass streams: however long the source, the program's peak
// memory stays the same. Measured as the child's peak resident size, not as
// time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace {

// Writes a source of `repeats` commands and messages over a few labels.
void WriteSource(const std::string& path, int repeats) {
  std::ofstream out(path, std::ios::binary);
  out << "NOUN [Lamp]\r\nlamp\r\nEND_NOUN\r\nFLAG [Lit] [Open]\r\n#DEFINE [Take] GET [Lamp]\r\n";
  for (int i = 0; i < repeats; ++i) {
    out << "COMMAND [Take]\r\nIF [Lit] AND [Open]\r\nPrintMessage\r\nYou see [Lamp].\r\n"
           "END_PRINT\r\nEND_COMMAND\r\n\r\n";
    if (i % 200 == 199) out << "MESSAGE [M" << i << "]\r\nText\r\nEND_MESSAGE\r\n";
  }
}

// Runs korvel on GAME in `directory` and returns its peak resident size in
// KiB, after checking that the run went through cleanly.
long PeakKiB(const std::string& directory) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(directory.c_str()) != 0) _exit(127);
    execl(PROGRAM_UNDER_TEST, PROGRAM_UNDER_TEST, "GAME", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#ifdef __APPLE__
  return usage.ru_maxrss / 1024;  // bytes there
#else
  return usage.ru_maxrss;
#endif
}

TEST(OutputMemory, PeakStaysFlatWhateverTheSourceSize) {
  e2e::Sandbox small({});
  e2e::Sandbox large({});
  // Short-cut messages take numbers from a range of 250, so the sources stay
  // below it; the large one is made long by its lines instead.
  WriteSource(small.PathOf("GAME.QND"), 100);
  WriteSource(large.PathOf("GAME.QND"), 240);
  {
    std::ofstream out(large.PathOf("GAME.QND"), std::ios::binary | std::ios::app);
    for (int i = 0; i < 400000; ++i) out << "COMMAND GET [Lamp]\r\nIF [Lit]\r\nEND_COMMAND\r\n";
  }
  long smallPeak = PeakKiB(small.path());
  long largePeak = PeakKiB(large.path());
  std::ifstream written(large.PathOf("GAME.CMD"), std::ios::binary | std::ios::ate);
  EXPECT_GT(static_cast<long>(written.tellg()), 10L * 1000 * 1000) << "the large run wrote little";
  EXPECT_LT(largePeak - smallPeak, 1024)
      << "small " << smallPeak << " KiB, large " << largePeak << " KiB";
}

}  // namespace
