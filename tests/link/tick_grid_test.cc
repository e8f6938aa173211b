// SPDX-License-Identifier: GPL-3.0-or-later
// Tick waits on the grid of the tick count, on the fake clock: where a wait ends when
// it begins part-way into a tick, when a wake-up comes late, and across midnight.
#include <gtest/gtest.h>

#include "link/controller.h"
#include "link/tick_clock.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

constexpr std::uint64_t kMs = 1000000;

TEST(TickGrid, TickStartsAndTickCountsAgree) {
  for (std::uint32_t k : {1u, 2u, 1000u, 786520u, kTicksPerDay - 1}) {
    EXPECT_EQ(tickAtNanos(tickStartNanos(k)), k);
    EXPECT_EQ(tickAtNanos(tickStartNanos(k) - 1), k - 1);
  }
  EXPECT_EQ(tickStartNanos(0), 0u);
  EXPECT_EQ(tickStartNanos(1), 54925494u);  // 65536/1193180 s, rounded up to the nanosecond
  // The day's last tick runs on to midnight.
  EXPECT_EQ(tickAtNanos(kNanosPerDay - 1), kTicksPerDay - 1);
}

// The day's ticks and the reduced rate follow from the one tick rate.
TEST(TickGrid, TheDaysTicksAndTheReducedRateFollowFromTheTickRate) {
  EXPECT_EQ(kTicksPerDay, 1573040u);            // 86400 s at 18.2065 ticks a second, whole ticks
  EXPECT_EQ(kTickNumerator, 59659u);            // 1193180 / 20
  EXPECT_EQ(kTickDenominator, 3276800000000u);  // 65536 * 10^9 / 20
}

TEST(TickGrid, AWaitEndsOnTheNthBoundaryAfterItBegan) {
  struct Case {
    const char* what;
    std::uint32_t tick;      // the tick count when the wait begins
    std::uint64_t intoTick;  // and how far into that tick, ns
    std::uint16_t n;
    bool seconds;           // waitSeconds(n) rather than waitTicks(n)
    std::uint32_t endTick;  // the tick whose first nanosecond ends the wait
  };
  const std::uint64_t lastNanosecond = tickStartNanos(1001) - tickStartNanos(1000) - 1;
  const Case cases[] = {
      {"from a boundary", 1000, 0, 2, false, 1002},
      {"part-way into a tick: shorter than two whole ticks", 1000, 30 * kMs, 2, false, 1002},
      {"in a tick's last nanosecond: not a whole tick more", 1000, lastNanosecond, 2, false, 1002},
      {"the key-up's 108 ticks", 1000, 0, 6, true, 1108},
      {"the key-down's 18 ticks from part-way", 1000, 20 * kMs, 1, true, 1018},
      {"across midnight, from the day's long last tick", kTicksPerDay - 1, 10 * kMs, 2, false, 1},
      {"seconds across midnight", kTicksPerDay - 10, 5 * kMs, 1, true, 8},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.clock.now = c.tick;
    f.clock.intoTick = c.intoTick;
    if (c.seconds)
      f.st.controller.waitSeconds(c.n);
    else
      f.st.controller.waitTicks(c.n);
    EXPECT_EQ(f.clock.now, c.endTick) << c.what;
    EXPECT_EQ(f.clock.intoTick, 0u) << c.what << ": it must end on the boundary itself";
    EXPECT_EQ(f.waiter.sleeps, 1) << c.what << ": one sleep, to the boundary";
  }
}

TEST(TickGrid, ALateWakeUpDoesNotMoveTheBoundariesAfterIt) {
  StationFixture f;
  f.waiter.lateBy = 30 * kMs;  // every wake-up comes 30 ms late
  f.st.controller.waitTicks(2);
  EXPECT_EQ(f.clock.dayNanos(), tickStartNanos(1002) + 30 * kMs);
  f.st.controller.waitTicks(2);
  // The second wait ends on its own boundary (late again), not two ticks after the
  // first one's late end.
  EXPECT_EQ(f.clock.dayNanos(), tickStartNanos(1004) + 30 * kMs);
}

TEST(TickGrid, PacedCharactersFallTwoTicksApartWhereverThePacingBegins) {
  for (std::uint64_t late : {std::uint64_t{0}, 25 * kMs}) {
    StationFixture f;
    f.st.controller.setPacing(2);
    f.clock.intoTick = 40 * kMs;
    f.waiter.lateBy = late;
    f.st.controller.sendPaced("RYRY");
    EXPECT_EQ(f.serial.transcript(), "R[+2]Y[+2]R[+2]Y") << late;
    // Four characters, four waits: the last ends eight ticks on, on the grid.
    EXPECT_EQ(f.clock.dayNanos(), tickStartNanos(1008) + late) << late;
  }
}

}  // namespace
}  // namespace vok::test
