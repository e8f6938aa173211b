// SPDX-License-Identifier: GPL-3.0-or-later
// How the station passes time. Both calls sleep rather than spin, and both fill the
// serial receive ring with whatever arrives meanwhile.
#pragma once

#include <cstdint>

namespace vok {

// A wait for input with no deadline of its own.
inline constexpr std::uint64_t kNoDeadline = UINT64_MAX;

class Waiter {
 public:
  virtual ~Waiter() = default;

  // Sleeps `nanos` nanoseconds, or less when the serial line receives something; the
  // caller reads the clock again. The keyboard is not watched.
  virtual void sleepNanos(std::uint64_t nanos) = 0;

  // Blocks until a key or a received character may be waiting, or `nanos` have passed
  // (kNoDeadline: none), and returns the nanoseconds that passed. It may return sooner
  // with nothing to read (a stray signal; at the latest after about a second).
  virtual std::uint64_t awaitInput(std::uint64_t nanos) = 0;
};

}  // namespace vok
