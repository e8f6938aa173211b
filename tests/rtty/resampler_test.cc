// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler at the common sound-card rates: a tone in the passband comes out at its
// frequency and level, one above the lower rate's band does not fold into it.
#include "rtty/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

// The amplitude of the tone at `hz` in `x` (sampled at `rate`), past the first second.
double amplitudeAt(const std::vector<float>& x, int rate, double hz) {
  std::complex<double> sum = 0;
  std::size_t n = 0;
  for (std::size_t i = static_cast<std::size_t>(rate); i < x.size(); ++i, ++n) {
    sum += static_cast<double>(x[i]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
  }
  return 2 * std::abs(sum) / static_cast<double>(n);
}

TEST(Resampler, KeepsThePassbandAndFoldsNothingIntoIt) {
  const struct Case {
    int in, out;
    double hz;       // a tone of amplitude 0.5
    double kept;     // its amplitude out (0: it must be gone)
    double aliasHz;  // where it would fold to, if it did
  } cases[] = {
      {48000, 8000, 2125, 0.5, 0},  {44100, 8000, 2295, 0.5, 0},  {22050, 8000, 1500, 0.5, 0},
      {11025, 8000, 3300, 0.5, 0},  {8000, 48000, 2125, 0.5, 0},  {8000, 44100, 2295, 0.5, 0},
      {48000, 8000, 6000, 0, 2000}, {44100, 8000, 5900, 0, 2100}, {11025, 8000, 5000, 0, 3000},
      {48000, 8000, 4500, 0, 3500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out) + " Hz, a tone at " +
                 std::to_string(c.hz));
    Resampler resampler(c.in, c.out);
    const std::vector<float> x = synthetic::toneSamples(c.in, {{c.hz, 0.5}}, 3 * c.in);
    std::vector<float> y;
    // In blocks of a sound card's periods, which never line up with the output's.
    for (std::size_t at = 0; at < x.size(); at += 441) {
      resampler.process(x.data() + at, std::min<std::size_t>(441, x.size() - at), y);
    }
    EXPECT_NEAR(static_cast<double>(y.size()), 3.0 * c.out, 0.02 * c.out);
    if (c.kept > 0) {
      EXPECT_NEAR(amplitudeAt(y, c.out, c.hz), c.kept, 0.005);
    } else {
      EXPECT_LT(amplitudeAt(y, c.out, c.aliasHz), 0.5 * 1e-3);  // 60 dB down
    }
  }
}

}  // namespace
}  // namespace vok::rtty
