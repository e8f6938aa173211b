// SPDX-License-Identifier: GPL-3.0-or-later
// Start and timing on clean keying: each character's start bit read where the filter
// lies over it, from the idle or in a run, at the sender's stop length, through a lost
// start bit, past a false start, and past the noise dipping toward space in a stop bit.
#include "rtty/start_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

using synthetic::Keying;

struct Timed {
  double first;
  bool onTime;
};

// Every timing given over the history of `keying`; a timing is framed when its start bit
// reads space and its stop bit mark (or it is on time), as the framer would.
std::vector<Timed> timings(const ModemOptions& o, const Keying& keying) {
  const BitHistory history = synthetic::historyOf(o, keying.levels());
  StartTiming timing(o);
  std::vector<Timed> out;
  for (std::uint64_t now = 1; now < keying.levels().size(); ++now) {
    while (const auto t = timing.next(now, history)) {
      const bool framed = history.decisionAt(t->first) < 0 &&
                          (t->onTime || history.decisionAt(t->first + 6 * o.samplesPerBit()) >= 0);
      if (framed) {
        out.push_back({t->first, t->onTime});
        timing.framed(*t);
      } else {
        timing.missed();
      }
    }
  }
  return out;
}

TEST(StartTiming, ReadsEachStartBitWhereTheFilterLiesOverIt) {
  const struct Case {
    const char* name;
    double sentStops, receiverStops;
    std::vector<bool> onTime;      // of each character framed
    bool loseSecondStop = false;   // the second character's stop bits sent as space
    bool falseStart = false;       // a third of a bit of space in the idle first
    bool weakSecondStart = false;  // the second character's start bit sent weakly
    bool dipInStop = false;        // the noise swings the second's stop bits toward space
  } cases[] = {
      {"one character from the idle", 1.5, 1.5, {false}},
      {"a run of four", 1.5, 1.5, {false, true, true, true}},
      // Two characters timed by their own start bits, agreeing, show the sender's period:
      // the run is timed from itself after them.
      {"a run keyed with 1 stop bit", 1, 1.5, {false, false, false, true, true, true}},
      {"a run keyed with 2 stop bits", 2, 1.5, {false, false, false, true, true, true}},
      {"a run keyed with 2 stop bits, receiver set for 2", 2, 2, {false, true, true, true}},
      // The third's start bit then makes no change: it is read where it is due.
      {"a run with a stop bit lost", 1.5, 1.5, {false, true, true, true}, true},
      {"a false start before the first", 1.5, 1.5, {false, true}, false, true},
      // Its change a third of a bit late, as at a carrier's start where the decision
      // leans toward the mark: still timed from the run.
      {"the second's start bit on a weak space tone",
       1.5,
       1.5,
       {false, true, true, true},
       false,
       false,
       true},
      // The dip crosses to space early in the stop bits, a bit before the third's start
      // bit: the third is still timed from the run, at its own start bit.
      {"a dip toward space early in the stop bits",
       2,
       2,
       {false, true, true, true},
       false,
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemOptions o;
    o.stopBits = c.receiverStops;
    const double bit = o.samplesPerBit();
    Keying keying(o);
    keying.idle(20);
    if (c.falseStart) keying.idle(1.0 / 3, -1).idle(3);
    std::vector<double> starts;
    for (std::size_t k = 0; k < c.onTime.size(); ++k) {
      starts.push_back(keying.now());
      // R ends on a space bit: with its stop bits on space too, the next start bit makes
      // no change where it is due.
      if (c.dipInStop && k == 1) {
        keying.character(0x0A, 0).idle(0.7).idle(0.8, -0.6).idle(c.sentStops - 1.5);
        continue;
      }
      keying.character(0x0A, c.sentStops, c.weakSecondStart && k == 1 ? -0.2 : -1,
                       c.loseSecondStop && k == 1 ? -1 : 1);
    }
    keying.idle(10);
    const std::vector<Timed> found = timings(o, keying);
    ASSERT_EQ(found.size(), starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // The start bit's reading: its window (one bit, ending there) lies over it.
      EXPECT_NEAR(found[k].first, starts[k] + bit - 1, 2.0) << "character " << k;
      EXPECT_EQ(found[k].onTime, c.onTime[k]) << "character " << k;
    }
  }
}

}  // namespace
}  // namespace vok::rtty
