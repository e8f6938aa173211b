// SPDX-License-Identifier: GPL-3.0-or-later
// The watchdog is fed before every wait, and a wait longer than the watchdog allows is
// cut to what it allows (the callers wait again for the rest).
#include "platform/watchdog_waiter.h"

#include <gtest/gtest.h>

#include "support/fake_service_notifier.h"

namespace vok::test {
namespace {

// Records what each wait was asked for.
struct RecordingWaiter : Waiter {
  void sleepNanos(std::uint64_t nanos) override { slept = nanos; }
  std::uint64_t awaitInput(std::uint64_t nanos) override {
    awaited = nanos;
    return 0;
  }
  std::uint64_t slept = 0, awaited = 0;
};

TEST(WatchdogWaiter, FeedsBeforeEachWaitAndCutsLongOnesToWhatTheWatchdogAllows) {
  RecordingWaiter inner;
  FakeServiceNotifier notifier;
  WatchdogWaiter waiter(inner, notifier);

  struct Case {
    std::uint64_t longest, asked, slept;
  } cases[] = {
      {kNoWatchdog, 6000000000, 6000000000},  // no watchdog: as asked
      {kNoWatchdog, kNoDeadline, kNoDeadline},
      {250000000, 6000000000, 250000000},   // a key-up's six seconds, cut
      {250000000, 109851000, 109851000},    // a paced character's two ticks, as asked
      {250000000, kNoDeadline, 250000000},  // a wait for input with no deadline, cut
  };
  long feeds = 0;
  for (const Case& c : cases) {
    notifier.longest = c.longest;
    waiter.sleepNanos(c.asked);
    EXPECT_EQ(inner.slept, c.slept) << c.asked;
    EXPECT_EQ(notifier.feeds, ++feeds);
    waiter.awaitInput(c.asked);
    EXPECT_EQ(inner.awaited, c.slept) << c.asked;
    EXPECT_EQ(notifier.feeds, ++feeds);
  }
}

}  // namespace
}  // namespace vok::test
