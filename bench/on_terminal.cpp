// Runs a program on a pseudo-terminal of its own, as if an author had typed
// the command: standard input, output and error are the terminal, nothing is
// typed, and what the program shows is read and dropped as fast as a
// terminal would take it. Exits with the program's status.
//
//   on_terminal PROGRAM [ARGUMENT...]

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: on_terminal PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("on_terminal: pseudo-terminal");
    return 2;
  }
  const char* slaveName = ptsname(master);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);

  pid_t child = fork();
  if (child < 0) {
    std::perror("on_terminal: fork");
    return 2;
  }
  if (child == 0) {
    setsid();  // the terminal becomes the child's controlling terminal, in the foreground
    int slave = open(slaveName, O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    execvp(argv[1], argv + 1);
    _exit(127);
  }

  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed the terminal
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
