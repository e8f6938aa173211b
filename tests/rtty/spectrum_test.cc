// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner's spectrum: a tone's level and frequency read from it, and the noise in a
// bin, which the receiver's squelch takes as its noise and a caller's tones must not
// move.
#include "rtty/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

using synthetic::Tone;
using synthetic::toneSamples;

// The spectrum after `samples`, with the band's noise taken over [low, high] Hz.
Spectrum after(int rate, const std::vector<float>& samples, double low = 1500, double high = 2900) {
  Spectrum spectrum(rate, std::min(4000.0, rate / 2.0));
  spectrum.setBand(static_cast<std::size_t>(low / spectrum.binHz()),
                   static_cast<std::size_t>(high / spectrum.binHz()));
  for (float s : samples) spectrum.push(s);
  return spectrum;
}

TEST(Spectrum, ReadsATonesLevelAndFrequency) {
  struct Case {
    int rate;
    double hz, amplitude;
  } cases[] = {
      {8000, 2125, 1.0},  {8000, 2295, 0.5},     {8000, 2128.9, 0.1},  // between bins
      {48000, 2125, 1.0}, {48000, 1503.7, 0.25}, {11025, 2400, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, tone " + std::to_string(c.hz));
    const Spectrum s = after(c.rate, toneSamples(c.rate, {{c.hz, c.amplitude}}, c.rate));
    ASSERT_TRUE(s.ready());
    // A full-scale tone is 0 dB; between two bins a Hann window loses up to 1.4 dB.
    const double db = 10 * std::log10(s.powerAt(c.hz) / (c.amplitude * c.amplitude));
    EXPECT_LE(db, 0.05);
    EXPECT_GE(db, -1.5);
    EXPECT_NEAR(s.peakNear(c.hz + s.binHz()), c.hz, 0.1 * s.binHz());
  }
}

TEST(Spectrum, NoiseInABinIsTheBandsMedianWhateverTonesStandInIt) {
  // White noise of variance v: a bin's mean power is 6 v / size, and the median of two
  // spectra's average is 0.839 of it (the figure the tuner's noisePower rests on).
  const double sigma = 0.05;
  for (const int rate : {8000, 48000}) {
    for (const bool withTones : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) +
                   (withTones ? " Hz, a caller and a carrier in the band" : " Hz, noise alone"));
      std::vector<Tone> tones;
      if (withTones) tones = {{2125, 0.5}, {2295, 0.5}, {1800, 1.0}};
      const Spectrum s = after(rate, toneSamples(rate, tones, 10 * rate, sigma, 3));
      const double expected = 0.839 * 6 * sigma * sigma / static_cast<double>(s.size());
      // The slow average runs over about ten spectra: a spread of some 15 %.
      EXPECT_NEAR(s.slowNoise() / expected, 1.0, 0.2);
      EXPECT_NEAR(s.noise() / expected, 1.0, 0.5);
    }
  }
}

}  // namespace
}  // namespace vok::rtty
