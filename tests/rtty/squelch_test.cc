// SPDX-License-Identifier: GPL-3.0-or-later
// The squelch: the noise from the quieter reference or the one given, a carrier open at
// its ratio over it with hysteresis, and nothing heard before the noise is known.
#include "rtty/squelch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vok::rtty {
namespace {

TEST(Squelch, OpensAtItsRatioAndClosesBelowHalfOfIt) {
  const ModemOptions o;
  const double noise = 1e-4;  // the quieter reference
  const struct Case {
    const char* name;
    std::vector<double> ratios;  // the tone's power over the noise, a second each
    bool open;
  } cases[] = {
      {"noise alone", {1}, false},
      {"a carrier at 8", {8}, true},
      {"a carrier at 5", {5}, false},
      {"at 8, then 4: held open", {8, 4}, true},
      {"at 8, then 2: closed", {8, 2}, false},
      {"at 5 after 2: not opened", {2, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Squelch squelch(o, 6, 176);
    std::uint64_t sample = 0;
    for (double ratio : c.ratios) {
      const double amplitude = std::sqrt(ratio * noise);
      for (int i = 0; i < o.sampleRate; ++i)
        squelch.hear(sample++, {amplitude, 0, noise, 100 * noise});
    }
    EXPECT_EQ(squelch.open(), c.open);
    EXPECT_NEAR(squelch.noise(), noise, 1e-9);
  }
}

TEST(Squelch, ClosesWithinBitsOfTheCarriersEnd) {
  // A strong carrier's end is heard against its own level, not only against the noise:
  // the noise after it is never held for a carrier.
  const ModemOptions o;
  const double noise = 1e-4;
  const struct {
    double ratio;  // the carrier's power over the noise
    double bits;   // the most it may take to close after it ends
  } cases[] = {{1000, 6}, {1e5, 6}, {20, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE("a carrier " + std::to_string(c.ratio) + " times the noise");
    Squelch squelch(o, 6, 176);
    std::uint64_t sample = 0;
    for (int i = 0; i < o.sampleRate; ++i) {
      squelch.hear(sample++, {std::sqrt(c.ratio * noise), 0, noise, noise});
    }
    ASSERT_TRUE(squelch.open());
    const std::uint64_t end = sample;
    while (squelch.open() && sample < end + 8000) {
      squelch.hear(sample++, {std::sqrt(noise), 0, noise, noise});
    }
    EXPECT_LE(static_cast<double>(sample - end), c.bits * o.samplesPerBit());
  }
}

TEST(Squelch, ListensOnceTheNoiseIsKnownAndTakesTheNoiseGiven) {
  const ModemOptions o;
  const std::size_t window = 176;
  Squelch squelch(o, 6, window);
  std::uint64_t first = 0;
  for (std::uint64_t n = 0; n < 8000 && first == 0; ++n) {
    if (squelch.hear(n, {0.1, 0, 1e-4, 1e-4})) first = n;
  }
  // A quarter of a second after the filters filled.
  EXPECT_EQ(first, window - 1 + static_cast<std::uint64_t>(o.sampleRate / 4));
  // A strong tone over its references' noise, but weak over the noise given.
  squelch.setNoise(1.0);
  for (std::uint64_t n = first; n < first + 8000; ++n) squelch.hear(n, {0.1, 0, 1e-4, 1e-4});
  EXPECT_EQ(squelch.noise(), 1.0);
  EXPECT_FALSE(squelch.open());
}

}  // namespace
}  // namespace vok::rtty
