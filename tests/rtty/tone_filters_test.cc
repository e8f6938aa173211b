// SPDX-License-Identifier: GPL-3.0-or-later
// The tone filters: each tone's amplitude where it is, none on the other filters, the
// references' power beside the signal, and a retune that moves all four.
#include "rtty/tone_filters.h"

#include <gtest/gtest.h>

#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

TEST(ToneFilters, EachFilterHearsItsOwnToneOnly) {
  struct Case {
    const char* name;
    int rate;
    double hz, retune;
    double mark, space, low, high;  // amplitudes expected (the references' as a power)
  } cases[] = {
      // mark 2125, space 2295; references 340 Hz outside: 1785 and 2635 Hz.
      {"mark", 8000, 2125, 0, 0.5, 0, 0, 0},
      {"space", 8000, 2295, 0, 0, 0.5, 0, 0},
      {"space at 48 kHz", 48000, 2295, 0, 0, 0.5, 0, 0},
      {"lower reference", 8000, 1785, 0, 0, 0, 0.25, 0},
      {"upper reference", 8000, 2635, 0, 0, 0, 0, 0.25},
      {"mark of a caller 120 Hz up, retuned", 8000, 2245, 120, 0.5, 0, 0, 0},
      {"the same caller, not retuned", 8000, 2245, 0, 0, 0, 0, 0},
      {"space of a caller 150 Hz down, retuned", 8000, 2145, -150, 0, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemOptions o;
    o.sampleRate = c.rate;
    ToneFilters filters(o);
    filters.retune(c.retune);
    ToneLevels levels;
    // A tone of peak 1 gives its filter 0.5: the correlator's magnitude over the window.
    for (float s : synthetic::toneSamples(c.rate, {{c.hz, 1.0}}, 3 * filters.length())) {
      levels = filters.push(s);
    }
    // A tone off a filter by a shift or so leaks a tenth of its amplitude or less.
    EXPECT_NEAR(levels.mark, c.mark, 0.06);
    EXPECT_NEAR(levels.space, c.space, 0.06);
    EXPECT_NEAR(levels.lowPower, c.low, 0.002);
    EXPECT_NEAR(levels.highPower, c.high, 0.002);
  }
}

TEST(ToneFilters, AToneRisesThroughTheFilterOverOneBit) {
  // The start bit's reading is where the window lies over it: a bit after its start.
  const ModemOptions o;
  ToneFilters filters(o);
  const std::vector<float> x =
      synthetic::toneSamples(o.sampleRate, {{2295, 1.0}}, 2 * filters.length());
  std::vector<double> space;
  for (float s : x) space.push_back(filters.push(s).space);
  const std::size_t bit = filters.length();
  EXPECT_NEAR(space[bit / 2 - 1], 0.25, 0.02);
  EXPECT_NEAR(space[bit - 1], 0.5, 0.01);
  EXPECT_NEAR(space[2 * bit - 1], 0.5, 0.01);
}

}  // namespace
}  // namespace vok::rtty
