// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/tone_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

// A running sum over the last bit's worth of mixed-down samples: the new product goes in and the
// one it overwrites in the ring comes out, so each sample costs the same whatever the window's
// length.
void ToneFilters::Bin::push(double x, std::size_t at) {
  const std::complex<double> product = x * std::conj(phasor);
  sum += product - ring[at];
  ring[at] = product;
  phasor *= step;
}

void ToneFilters::Bin::resum() {
  // Renormalise the phasor and add up afresh, so rounding never accumulates.
  phasor /= std::abs(phasor);
  sum = 0;
  for (const auto& p : ring) sum += p;
}

ToneFilters::ToneFilters(const ModemOptions& options)
    : sampleRate_(options.sampleRate),
      length_(static_cast<std::size_t>(std::lround(options.samplesPerBit()))) {
  const double low = std::min(options.markTone(), options.spaceTone());
  const double high = std::max(options.markTone(), options.spaceTone());
  // A shift of 170 puts the references 340 Hz outside the tones; from 200 up they stay 400 Hz out.
  const double guard = std::min(2 * options.shift, 400.0);
  tones_[0] = options.markTone();
  tones_[1] = options.spaceTone();
  tones_[2] = low - guard;
  tones_[3] = high + guard;
  for (Bin& bin : bins_) bin.ring.assign(length_, {0, 0});
  retune(0);
}

// The offset counts from the configured tones, not from the last retune. Phasor and ring carry on,
// so the sum mixes old and new tuning for one window.
void ToneFilters::retune(double offsetHz) {
  for (int i = 0; i < 4; ++i) {
    bins_[i].step = std::polar(1.0, 2 * std::numbers::pi * (tones_[i] + offsetHz) / sampleRate_);
  }
}

ToneLevels ToneFilters::push(float sample) {
  for (Bin& bin : bins_) bin.push(sample, at_);
  // The bins share one ring position, so all are summed afresh together, once per window.
  if (++at_ == length_) {
    at_ = 0;
    for (Bin& bin : bins_) bin.resum();
  }
  // The mean product of a steady tone of amplitude 1 at a bin's frequency is about 0.5. The tones
  // go out as amplitudes, the references as powers.
  const double scale = 1.0 / static_cast<double>(length_);
  const double low = std::abs(bins_[2].sum) * scale;
  const double high = std::abs(bins_[3].sum) * scale;
  return {std::abs(bins_[0].sum) * scale, std::abs(bins_[1].sum) * scale, low * low, high * high};
}

}  // namespace vok::rtty
