// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/tick_clock.h"

#include "platform/clock.h"

namespace vok {

// Both functions allow for one midnight at most; here a `now` below `start` counts as the next
// day's.
std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + kTicksPerDay - start;
}

// Begun anywhere in tick 5, a wait with n = 2 ends where tick 7 starts.
std::uint64_t tickBoundaryAfter(std::uint64_t startNanos, std::uint32_t n) {
  const std::uint64_t tick = std::uint64_t{tickAtNanos(startNanos)} + n;
  if (tick < kTicksPerDay) return tickStartNanos(static_cast<std::uint32_t>(tick));
  return kNanosPerDay + tickStartNanos(static_cast<std::uint32_t>(tick - kTicksPerDay));
}

}  // namespace vok
