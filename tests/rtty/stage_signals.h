// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic inputs for the receiver's stages: steady tones for the spectrum and the
// filters.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace vok::rtty::test {

struct Tone {
  double hz;
  double amplitude;  // peak
};

// n samples of the sum of `tones`, plus white noise of standard deviation `sigma`.
inline std::vector<float> toneSamples(int rate, const std::vector<Tone>& tones, std::size_t n,
                                      double sigma = 0, std::uint64_t seed = 1) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal(0.0, sigma > 0 ? sigma : 1.0);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double x = sigma > 0 ? normal(random) : 0.0;
    for (const Tone& t : tones) {
      x += t.amplitude * std::sin(2 * std::numbers::pi * t.hz * static_cast<double>(i) / rate);
    }
    out[i] = static_cast<float>(x);
  }
  return out;
}

}  // namespace vok::rtty::test
