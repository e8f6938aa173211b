// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/handshake.h"

#include <algorithm>

namespace vok {

namespace {

constexpr int kHandshakePollMs = 5;  // how often a waited-for line is looked at

}  // namespace

int awaitLines(const HandshakeIo& io, std::initializer_list<int> wanted, int timeoutMs) {
  for (const int line : wanted) {
    const std::int64_t start = io.nowMs();
    while ((io.lines() & line) == 0) {
      const std::int64_t left = timeoutMs - (io.nowMs() - start);
      if (left <= 0) return line;
      io.pause(static_cast<int>(std::min<std::int64_t>(left, kHandshakePollMs)));
    }
  }
  return 0;
}

}  // namespace vok
