// The station's two delays, in timer ticks (about 18.2 a second). Both sleep through
// the waiter, which keeps filling the receive ring, rather than spin.
#pragma once

#include <cstdint>

#include "state/station.h"

namespace vok {

// Ticks from `start` to `now`, counting across the midnight reset of the tick count.
std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now);

// Waits n ticks; n = 0 returns at once without reading the clock.
void waitTicks(Station& st, std::uint16_t n);

// Waits n * 18 ticks (18, not 18.2, a second); n = 0 returns at once.
void waitSeconds(Station& st, std::uint16_t n);

}  // namespace vok
