// SPDX-License-Identifier: GPL-3.0-or-later
// Following a caller: its drift followed, what is not its tones left alone, and the
// release when its carrier ends.
#include "rtty/tracking.h"

#include <gtest/gtest.h>

#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

using synthetic::Tone;

TEST(Tracking, FollowsTheCallersTonesAndLetsGoWhenTheyEnd) {
  const ModemOptions o;
  const struct Case {
    const char* name;
    std::vector<Tone> tones;  // for a second
    double from;              // the offset followed at the start
    double to;                // where it ends
    bool released;
  } cases[] = {
      {"drifted 4 Hz up", {{2229, 0.2}, {2399, 0.2}}, 100, 104, false},
      {"drifted 5 Hz down, space faded 20 dB", {{2220, 0.2}, {2390, 0.02}}, 100, 95, false},
      {"on the offset", {{2225, 0.2}, {2395, 0.2}}, 100, 100, false},
      {"a pair 20 Hz away: another station", {{2245, 0.2}, {2415, 0.2}}, 100, 100, false},
      {"followed to the edge of the range, no further",
       {{2330, 0.2}, {2500, 0.2}},
       195,
       200,
       false},
      {"the carrier ended", {}, 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spectrum spectrum(o.sampleRate, 4000);
    spectrum.setBand(static_cast<std::size_t>(1200 / spectrum.binHz()),
                     static_cast<std::size_t>(3200 / spectrum.binHz()));
    Tracking tracking(o, o.captureHz);
    tracking.start();
    double offset = c.from;
    std::size_t samples = 0, releasedAt = 0;
    for (float s : synthetic::toneSamples(o.sampleRate, c.tones, o.sampleRate, 0.02, 5)) {
      ++samples;
      if (!spectrum.push(s) || !spectrum.ready()) continue;
      const Tracking::Step step = tracking.follow(spectrum, offset);
      if (step.released) {
        releasedAt = samples;
        break;
      }
      // From where it was toward the tones, never past them (but for the estimate's
      // tenth of a hertz), nor beyond the capture range.
      EXPECT_GE(step.offset, std::min(c.from, c.to) - 0.2);
      EXPECT_LE(step.offset, std::min(std::max(c.from, c.to) + 0.2, o.captureHz));
      offset = step.offset;
    }
    EXPECT_EQ(releasedAt > 0, c.released);
    if (c.released) {
      // 0.6 s of spectra without the tones, counted from the first ready one.
      const auto at = static_cast<double>(releasedAt);
      EXPECT_GE(at, 0.6 * o.sampleRate);
      EXPECT_LE(at, 0.6 * o.sampleRate + static_cast<double>(3 * spectrum.hop() + spectrum.size()));
    } else {
      EXPECT_NEAR(offset, c.to, 0.5);
    }
  }
}

}  // namespace
}  // namespace vok::rtty
