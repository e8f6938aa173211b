#include "link/tick_clock.h"

namespace vok {

namespace {

void waitFor(Station& st, std::uint32_t n) {
  Clock& clock = st.dev.clock;
  const std::uint32_t start = clock.ticks();
  for (std::uint32_t passed = 0; passed < n; passed = ticksSince(start, clock.ticks()))
    st.dev.waiter.sleepTicks(n - passed);
}

}  // namespace

std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + kTicksPerDay - start;
}

void waitTicks(Station& st, std::uint16_t n) {
  if (n != 0) waitFor(st, n);
}

void waitSeconds(Station& st, std::uint16_t n) {
  if (n != 0) waitFor(st, static_cast<std::uint32_t>(n) * 18u);
}

}  // namespace vok
