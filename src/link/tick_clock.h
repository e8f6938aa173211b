// SPDX-License-Identifier: GPL-3.0-or-later
// The station's two delays, in timer ticks (about 18.2 a second). Both sleep through
// the waiter, which keeps filling the receive ring, rather than spin.
//
// A wait of n ticks ends at the n-th boundary of the tick grid after it began, as the
// PC's counter did: begun part-way into a tick, it is shorter than n whole ticks, and
// characters paced one wait apart fall exactly on the grid, n ticks apart. The end is
// computed once, in nanoseconds from the clock, so a late wake-up neither stretches the
// wait by a tick nor moves later boundaries.
#pragma once

#include <cstdint>

#include "state/station.h"

namespace vok {

// Ticks from `start` to `now`, counting across the midnight reset of the tick count.
std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now);

// Where the n-th tick boundary after `startNanos` lies, in nanoseconds after the
// midnight before `startNanos` (beyond kNanosPerDay when the wait crosses midnight,
// where the count starts again at 0). n is less than a day of ticks.
std::uint64_t tickBoundaryAfter(std::uint64_t startNanos, std::uint32_t n);

// Waits n ticks; n = 0 returns at once without reading the clock.
void waitTicks(Station& st, std::uint16_t n);

// Waits n * 18 ticks (18, not 18.2, a second); n = 0 returns at once.
void waitSeconds(Station& st, std::uint16_t n);

}  // namespace vok
