// The console's two ways out, which may reach the same terminal or console:
// the DOS channel (standard output) and the screen channel. Each system's
// console holds back what is written to either.
#pragma once

namespace host::internal {

enum class Channel { None, Dos, Screen };

/// Makes `channel` the one written to next, `last` the one written to until
/// now: what that one holds goes out first (`flushDos`, `flushScreen`), so
/// that the order on the screen is the order of the calls.
inline void SwitchChannel(Channel& last, Channel channel, void (*flushDos)(),
                          void (*flushScreen)()) {
  if (last == channel) return;
  if (last == Channel::Dos) flushDos();
  if (last == Channel::Screen) flushScreen();
  last = channel;
}

}  // namespace host::internal
