// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/tracking.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kPresent = 8;     // the stronger tone over the noise to stay locked (9 dB)
constexpr double kStrongest = 10;  // a tone this far below the other is not followed (10 dB)
constexpr double kTrack = 10;      // a tone this far over the noise is followed
constexpr double kReleaseSeconds = 0.6;
constexpr double kFollow = 0.1;  // of a spectrum's own estimate in the offset followed
}  // namespace

Tracking::Tracking(const ModemOptions& options, double captureHz)
    : options_(options), capture_(captureHz) {}

Tracking::Step Tracking::follow(const Spectrum& spectrum, double offset) {
  const double mark = options_.markTone(), space = options_.spaceTone();
  const double noise = spectrum.noise();
  const double pm = spectrum.powerAt(mark + offset), ps = spectrum.powerAt(space + offset);
  if (std::max(pm, ps) < kPresent * noise) {
    const bool gone =
        static_cast<double>(++absent_ * spectrum.hop()) >= kReleaseSeconds * options_.sampleRate;
    return {gone, offset};
  }
  absent_ = 0;
  // Follow the peaks of the tones that stand well out; an estimate far from where the
  // tones are is something else (another station) and is not followed.
  double sum = 0;
  int tones = 0;
  const double stronger = std::max(pm, ps);
  for (const double tone : {mark, space}) {
    // A tone faded far below the other is not followed: what stands there is the
    // other's keying sidebands.
    const double p = spectrum.powerAt(tone + offset);
    if (p < kTrack * noise || p < stronger / kStrongest) continue;
    const double estimate = spectrum.peakNear(tone + offset) - tone;
    if (std::abs(estimate - offset) > 1.5 * spectrum.binHz()) continue;
    sum += estimate;
    ++tones;
  }
  if (tones == 0) return {false, offset};
  return {false, std::clamp(offset + kFollow * (sum / tones - offset), -capture_, capture_)};
}

}  // namespace vok::rtty
