// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/squelch.h"

#include <algorithm>

namespace vok::rtty {

namespace {
constexpr double kEnded = 0.01;    // of the carrier's level, over one bit: it has ended
constexpr double kLevelBits = 16;  // the carrier's level, a mean over this many bits
}  // namespace

Squelch::Squelch(const ModemOptions& options, double ratio, std::size_t window)
    : sampleRate_(options.sampleRate), baud_(options.baud), ratio_(ratio), window_(window) {}

void Squelch::close() {
  carrierRatio_ = bitRatio_ = level_ = 0;
  open_ = false;
}

bool Squelch::hear(std::uint64_t sample, const ToneLevels& levels) {
  // Until the filters have filled, nothing is heard.
  if (sample < window_) return false;
  const auto since = static_cast<double>(sample - window_ + 1);
  const double weight = 1 / std::min(since, static_cast<double>(sampleRate_));
  noiseLow_ += (levels.lowPower - noiseLow_) * weight;
  noiseHigh_ += (levels.highPower - noiseHigh_) * weight;
  noise_ = givenNoise_ > 0 ? givenNoise_ : std::min(noiseLow_, noiseHigh_);
  if (since < sampleRate_ / 4.0) return false;  // a quarter of a second

  // The stronger tone over the noise, averaged over ~4 bits; and over one bit, against
  // the carrier's level while it is open.
  const double strong = std::max(levels.mark, levels.space);
  const double now = strong * strong / (noise_ + 1e-12);
  carrierRatio_ += baud_ / (4.0 * sampleRate_) * (now - carrierRatio_);
  bitRatio_ += baud_ / sampleRate_ * (now - bitRatio_);
  const bool wasOpen = open_;
  open_ = carrierRatio_ > (open_ ? ratio_ / 2 : ratio_);
  // A strong carrier's end closes it for the demodulator's framing, which then takes the
  // next character as a carrier's first. The slower mean may open it again at once: a
  // signal copied on one tone alone falls as silent for a run of the other tone's bits.
  // The noise after a carrier that has truly ended is kept out by the framer, which
  // weighs each character's power against its carrier's.
  if (open_ && wasOpen && bitRatio_ < kEnded * level_) open_ = false;
  if (!open_) {
    level_ = 0;
  } else {
    level_ += (level_ == 0 ? 1.0 : baud_ / (kLevelBits * sampleRate_)) * (bitRatio_ - level_);
  }
  return true;
}

}  // namespace vok::rtty
