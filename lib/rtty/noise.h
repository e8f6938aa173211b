// SPDX-License-Identifier: GPL-3.0-or-later
// White Gaussian noise at a chosen signal-to-noise ratio, as the audio link adds it.
//
// The ratio is the power of the modem's tone (level^2 / 2 for a tone of peak `level`)
// over the power of the noise in 0 to 4 kHz. At 8 kHz sampling that is all of the
// noise; at higher rates the noise is spread up to half the rate, so its total power
// is scaled up to keep the same power below 4 kHz. The generator is seeded, so a run
// can be repeated exactly. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace vok::rtty {

class Noise {
 public:
  Noise(int sampleRate, double level, double snrDb, std::uint64_t seed = 1);

  // Adds noise to n samples in place.
  void add(float* samples, std::size_t n);
  double sigma() const { return sigma_; }

 private:
  double sigma_;
  std::mt19937_64 random_;
  std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace vok::rtty
