// SPDX-License-Identifier: GPL-3.0-or-later
// Loop passes measured in time: how a pause counts the passes that went by, on a waiter
// that reports scripted spans.
#include "link/loop_pause.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vok {
namespace {

constexpr std::uint64_t P = kPassNanos;

// Each pause lasts the next of `spans`.
class ScriptedWaiter : public Waiter {
 public:
  explicit ScriptedWaiter(std::deque<std::uint64_t> s) : spans(std::move(s)) {}
  void sleepNanos(std::uint64_t) override { ADD_FAILURE() << "a loop pause never sleeps"; }
  std::uint64_t awaitInput(std::uint64_t nanos) override {
    deadlines.push_back(nanos);
    const std::uint64_t span = spans.front();
    spans.pop_front();
    return span;
  }
  std::deque<std::uint64_t> spans;
  std::vector<std::uint64_t> deadlines;
};

struct LoopRun {
  std::uint32_t count;  // the count at the end
  bool reached;         // the loop's count reached the limit
  std::vector<std::uint64_t> deadlines;
};

// A loop that counts at the start of each pass (`++count == limit`) and pauses, with
// one pause for each span.
LoopRun runLoop(std::uint32_t count, std::uint32_t limit, std::deque<std::uint64_t> spans) {
  ScriptedWaiter waiter(spans);
  LoopPause pause(waiter);
  for (;;) {
    if (++count == limit) return {count, true, waiter.deadlines};
    if (waiter.spans.empty()) return {count, false, waiter.deadlines};
    pause.pause(count, limit);
  }
}

TEST(LoopPause, CountsThePassesThatWentByAndReachesALimitExactly) {
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t limit;
    std::deque<std::uint64_t> spans;
    LoopRun expected;
  };
  const Case cases[] = {
      {"a pause of ten minutes reaches 35000 exactly, in one wait",
       0,
       35000,
       {600000 * 1000000ull},
       {35000, true, {34999 * P}}},
      {"one pass at a time, as the fakes pause",
       0,
       5,
       {P, P, P, P},
       {5, true, {4 * P, 3 * P, 2 * P, P}}},
      {"the page one below 20000 gives up after one pass", 19998, 20000, {P}, {20000, true, {P}}},
      {"a long pause counts its passes; the part of a pass left over is carried",
       0,
       35000,
       {10 * P + P / 2, P / 2 + P / 10},
       {12, false, {34999 * P, 34989 * P - P / 2}}},
      {"input within a pass ends it: the next count is that pass",
       0,
       35000,
       {P / 5, P / 5, P / 5},
       {4, false, {34999 * P, 34998 * P, 34997 * P}}},
      {"a count already past its limit goes on (to wrap round only after 2^32 passes)",
       20000,
       20000,
       {100 * P},
       {20101, false, {4294967295ull * P}}},
  };
  for (const Case& c : cases) {
    const LoopRun r = runLoop(c.count, c.limit, c.spans);
    EXPECT_EQ(r.count, c.expected.count) << c.what;
    EXPECT_EQ(r.reached, c.expected.reached) << c.what;
    EXPECT_EQ(r.deadlines, c.expected.deadlines) << c.what;
  }
}

TEST(LoopPause, APauseWithoutACountHasNoDeadline) {
  ScriptedWaiter waiter({P});
  LoopPause pause(waiter);
  pause.pause();
  EXPECT_EQ(waiter.deadlines, std::vector<std::uint64_t>{kNoDeadline});
}

}  // namespace
}  // namespace vok
