// SPDX-License-Identifier: GPL-3.0-or-later
// The demodulator's noise estimate and carrier detector.
//
// How it works: the noise power in the filters is the one setNoise() gives (the
// receiver's, from the median of the band's spectrum, which neither another station nor
// a receiver filter's edge beside a reference moves), or else what the reference filters
// see: the quieter of the two, the mean of each over the first second, then a slow
// average (about a second). The carrier is open, whatever the balance of the tones, while
// the stronger tone's power, averaged over about four bits, is at least `ratio` times
// that noise, and closes below half of it.
//
// hear() takes one sample's levels (nothing is measured until the filters have filled),
// and says whether the receiver is listening: from a quarter of a second after the
// filters filled, once the noise is known. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtty/modem_options.h"
#include "rtty/tone_filters.h"

namespace vok::rtty {

class Squelch {
 public:
  // ratio: the carrier's power over the noise to open; window: samples in the filters.
  Squelch(const ModemOptions& options, double ratio, std::size_t window);

  // The levels of sample number `sample` (0 first); whether the receiver listens now.
  bool hear(std::uint64_t sample, const ToneLevels& levels);
  // Whether a carrier is heard now.
  bool open() const { return open_; }
  // The noise power in the filters as last measured (0 until then).
  double noise() const { return noise_; }
  double ratio() const { return ratio_; }
  void setNoise(double power) { givenNoise_ = power; }
  // Closes, to hear the next carrier afresh.
  void close();

 private:
  int sampleRate_;
  double baud_;
  double ratio_;
  std::size_t window_;
  double noiseLow_ = 0, noiseHigh_ = 0;  // average power of each reference filter
  double noise_ = 0;                     // the quieter of the two, or the given noise
  double givenNoise_ = 0;
  double carrierRatio_ = 0;  // the stronger tone's power over the noise, over ~4 bits
  double bitRatio_ = 0;      // the same over ~1 bit
  double level_ = 0;         // bitRatio_ while the carrier is open, over ~16 bits
  bool open_ = false;
};

}  // namespace vok::rtty
