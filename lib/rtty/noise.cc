// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/noise.h"

#include <cmath>

namespace vok::rtty {

// Works out from a ratio in dB how large one noise sample should be, then adds seeded normal draws
// scaled to that size.
Noise::Noise(int sampleRate, double level, double snrDb, std::uint64_t seed) : random_(seed) {
  const double signal = level * level / 2;
  const double inBand = signal / std::pow(10.0, snrDb / 10);
  // At 48000 Hz the total power is six times the in-band power (24000 / 4000); at 8000 Hz the two
  // are equal.
  sigma_ = std::sqrt(inBand * (sampleRate / 2.0) / 4000.0);
}

void Noise::add(float* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = static_cast<float>(samples[i] + sigma_ * normal_(random_));
  }
}

}  // namespace vok::rtty
