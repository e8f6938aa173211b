// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/acquisition.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kAcquire = 10;    // the weaker tone over the noise to lock (10 dB)
constexpr double kPeak = 1.5;      // a tone over the spectrum either side
constexpr double kStrongest = 10;  // a pair's stronger tone within 10 dB of the band's strongest
}  // namespace

Acquisition::Acquisition(const ModemOptions& options, double captureHz)
    : options_(options), capture_(captureHz) {}

bool Acquisition::isPeak(const Spectrum& spectrum, double hz) const {
  // A tone, not the skirt of one beside it: above what lies either side, as far as a
  // keyed tone's own hump (its width goes with the baud rate) falls by a third.
  const double p = spectrum.powerAt(hz);
  const double side = std::max(3 * spectrum.binHz(), 0.45 * options_.baud);
  return p >= kPeak * spectrum.powerAt(hz - side) && p >= kPeak * spectrum.powerAt(hz + side);
}

double Acquisition::score(const Spectrum& spectrum, double off, double strongest) const {
  const double mark = options_.markTone(), space = options_.spaceTone();
  if (!isPeak(spectrum, mark + off) || !isPeak(spectrum, space + off)) return 0;
  const double pm = spectrum.powerAt(mark + off), ps = spectrum.powerAt(space + off);
  // A caller's stronger tone is the strongest thing near it: a pair of far weaker
  // peaks (the sidebands of a keyed tone, when its other tone has faded) is none.
  if (std::max(pm, ps) < strongest / kStrongest) return 0;
  // Nearer the configured tones is likelier (a tone alone reads as either of a pair,
  // its sidebands as the other): 3 dB less for each capture range away.
  return std::min(pm, ps) / spectrum.noise() * std::pow(0.5, std::abs(off) / capture_);
}

double Acquisition::score(const Spectrum& spectrum, double off) const {
  return score(spectrum, off, spectrum.strongest());
}

std::optional<double> Acquisition::search(const Spectrum& spectrum) {
  const double mark = options_.markTone(), space = options_.spaceTone();
  const double strongest = spectrum.strongest();
  double best = 0, bestOffset = 0;
  for (double off = -capture_; off <= capture_ + 1e-9; off += spectrum.binHz() / 2) {
    const double s = score(spectrum, off, strongest);
    if (s > best || (s == best && std::abs(off) < std::abs(bestOffset))) {
      best = s;
      bestOffset = off;
    }
  }
  best_ = best;
  if (best < kAcquire) {
    candidate_ = false;
    return std::nullopt;
  }
  if (candidate_ && std::abs(bestOffset - candidateOffset_) <= 1.5 * spectrum.binHz()) {
    candidate_ = false;
    return (spectrum.peakNear(mark + bestOffset) - mark + spectrum.peakNear(space + bestOffset) -
            space) /
           2;
  }
  candidate_ = true;
  candidateOffset_ = bestOffset;
  return std::nullopt;
}

}  // namespace vok::rtty
