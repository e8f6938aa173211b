// SPDX-License-Identifier: GPL-3.0-or-later
// The wait for the modem's handshake lines (CTS, DSR) before the station writes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace vok {

// What a wait for the handshake lines needs from the device; tests script all three.
struct HandshakeIo {
  std::function<int()> lines;           // TIOCM_* bits asserted now
  std::function<std::int64_t()> nowMs;  // a steady clock, in milliseconds
  std::function<void(int)> pause;       // let at most this many ms pass
};

// Waits for each line of `wanted` (TIOCM_* bits) in turn, each for at most timeoutMs.
// Returns 0 when all were asserted in time, otherwise the first line that was not.
// Failures of io.lines pass through.
int awaitLines(const HandshakeIo& io, std::initializer_list<int> wanted, int timeoutMs);

}  // namespace vok
