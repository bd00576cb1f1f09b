// The console's bookkeeping that is the same on every system: which channel
// was written to last, where the terminal's last line stands, flushing and
// the end of the process. The writing itself is host_posix.cpp's or
// host_win32.cpp's.

#include "host/console_shared.h"

#include <cstdlib>

#include "host/host.h"
#include "host/host_internal.h"

namespace host {

std::atomic<int> internal::g_lineUnfinished{0};
bool internal::g_atLineStart = true;

namespace {

internal::Channel g_lastChannel = internal::Channel::None;

}  // namespace

void internal::SwitchTo(Channel channel) {
  if (g_lastChannel == channel) return;
  if (g_lastChannel == Channel::Dos) FlushDos();
  if (g_lastChannel == Channel::Screen) FlushScreen();
  g_lastChannel = channel;
}

void internal::TrackLine(const char* text, std::size_t length) {
  if (length == 0) return;
  g_atLineStart = text[length - 1] == '\r' || text[length - 1] == '\n';
  // A CR leaves the line as it was: the last other character decides.
  std::size_t last = length;
  while (last > 0 && text[last - 1] == '\r') --last;
  if (last > 0) g_lineUnfinished.store(text[last - 1] != '\n', std::memory_order_relaxed);
}

void FlushConsole() {
  internal::FlushScreen();
  internal::FlushDos();
}

void Exit(int status) {
  FlushConsole();
  internal::CloseAllOpenFiles();
  internal::EndConsole();
  std::exit(status);
}

}  // namespace host
