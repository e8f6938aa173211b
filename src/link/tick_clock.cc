// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/tick_clock.h"

namespace vok {

namespace {

void waitFor(Station& st, std::uint32_t n) {
  Clock& clock = st.dev.clock;
  const std::uint64_t start = clock.dayNanos();
  const std::uint64_t end = tickBoundaryAfter(start, n);
  for (;;) {
    std::uint64_t now = clock.dayNanos();
    if (now < start) now += kNanosPerDay;  // past midnight
    if (now >= end) return;
    st.dev.waiter.sleepNanos(end - now);
  }
}

}  // namespace

std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + kTicksPerDay - start;
}

std::uint64_t tickBoundaryAfter(std::uint64_t startNanos, std::uint32_t n) {
  const std::uint64_t tick = std::uint64_t{tickAtNanos(startNanos)} + n;
  if (tick < kTicksPerDay) return tickStartNanos(static_cast<std::uint32_t>(tick));
  return kNanosPerDay + tickStartNanos(static_cast<std::uint32_t>(tick - kTicksPerDay));
}

void waitTicks(Station& st, std::uint16_t n) {
  if (n != 0) waitFor(st, n);
}

void waitSeconds(Station& st, std::uint16_t n) {
  if (n != 0) waitFor(st, static_cast<std::uint32_t>(n) * 18u);
}

}  // namespace vok
