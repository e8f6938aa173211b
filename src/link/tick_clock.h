// SPDX-License-Identifier: GPL-3.0-or-later
// The tick grid of the station's delays (the Controller's waitTicks and waitSeconds):
// counting ticks across midnight, and where a wait of n ticks ends.
//
// A wait of n ticks ends at the n-th boundary of the tick grid after it began, as the
// PC's counter did: begun part-way into a tick, it is shorter than n whole ticks, and
// characters paced one wait apart fall exactly on the grid, n ticks apart.
#pragma once

#include <cstdint>

namespace vok {

// Ticks from `start` to `now`, counting across the midnight reset of the tick count.
std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now);

// Where the n-th tick boundary after `startNanos` lies, in nanoseconds after the
// midnight before `startNanos` (beyond kNanosPerDay when the wait crosses midnight,
// where the count starts again at 0). n is less than a day of ticks.
std::uint64_t tickBoundaryAfter(std::uint64_t startNanos, std::uint32_t n);

}  // namespace vok
