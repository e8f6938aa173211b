// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/tone_decision.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kAttackBits = 0.125;  // the envelopes' time constant toward a higher peak
constexpr double kDecayBits = 3;       // and down, after a fade
constexpr double kHoldBits = 8;        // and down while the other tone is surely sent
constexpr double kSureDecision = 0.3;  // that sure (of +-1), the other tone's envelope holds
constexpr double kFloorBits = 8;       // the floors' time constant
constexpr double kPlainBelowDb = 15;   // the stronger tone over the noise, in the filters
constexpr double kEqualWithinDb = 6;   // tones this close decide as mark less space
constexpr double kBlendDb = 10;        // from mark less space to the weighed decision
}  // namespace

ToneDecision::ToneDecision(const ModemOptions& options) {
  const double ab = kAttackBits, db = kDecayBits, fb = kFloorBits;
  floorWeight_ = 1 - std::exp(-1 / (fb * options.samplesPerBit()));
  attack_ = 1 - std::exp(-1 / (ab * options.samplesPerBit()));
  decay_ = 1 - std::exp(-1 / (db * options.samplesPerBit()));
  hold_ = 1 - std::exp(-1 / (kHoldBits * options.samplesPerBit()));
}

void ToneDecision::reset() { markPeak_ = markFloor_ = spacePeak_ = spaceFloor_ = 0; }

double ToneDecision::decision(double mark, double space, double noise) const {
  const double markHeight = std::max(0.0, markPeak_ - markFloor_);
  const double spaceHeight = std::max(0.0, spacePeak_ - spaceFloor_);
  const double both = markHeight * markHeight + spaceHeight * spaceHeight;
  if (both <= 0) return mark - space;
  const double weighed = ((mark - markFloor_) * markHeight - (space - spaceFloor_) * spaceHeight -
                          (markHeight * markHeight - spaceHeight * spaceHeight) / 2) /
                         (both / 2);
  // In deep noise the envelopes are the noise's peaks and the weighing is noisy, and
  // for tones of about equal strength it is mark less space anyway, which keeps the
  // decision's crossings where the bits change: mark less space decides there. The
  // weighing takes over as the signal stands out of the noise and its tones part.
  const double strong = std::max(markPeak_, spacePeak_);
  const double snrDb = 10 * std::log10(strong * strong / (noise + 1e-12) + 1e-12);
  const double apartDb = std::abs(20 * std::log10((markHeight + 1e-12) / (spaceHeight + 1e-12)));
  const double w = std::clamp((snrDb - kPlainBelowDb) / kBlendDb, 0.0, 1.0) *
                   std::clamp((apartDb - kEqualWithinDb) / kBlendDb, 0.0, 1.0);
  if (w >= 1) return weighed;
  const double plain = (mark - space) / ((markHeight + spaceHeight) / 2);
  return w * weighed + (1 - w) * plain;
}

ToneDecision::Reading ToneDecision::decide(double mark, double space, double noise) {
  const double d = decision(mark, space, noise);
  const double markHeight = std::max(0.0, markPeak_ - markFloor_);
  const double spaceHeight = std::max(0.0, spacePeak_ - spaceFloor_);
  const double weight = (markHeight * markHeight + spaceHeight * spaceHeight) / 2 / (noise + 1e-12);
  // Each tone's envelope follows its peaks (a fast rise, a decay of a few bits, so it
  // follows a fade) while its own tone may be sent, and holds (a decay of a character
  // or so) while the decision is sure the other tone is: a run of the other tone's bits
  // does not let it decay into the noise, so a signal copies on its space tone alone
  // through a run of mark bits as on its mark tone alone. Its floor is the mean of what
  // it gives while the other tone is sent (decision-directed, slow), so a tone held a
  // long while does not raise its own floor.
  const double markDown = d < -kSureDecision ? hold_ : decay_;
  const double spaceDown = d > kSureDecision ? hold_ : decay_;
  markPeak_ += (mark > markPeak_ ? attack_ : markDown) * (mark - markPeak_);
  spacePeak_ += (space > spacePeak_ ? attack_ : spaceDown) * (space - spacePeak_);
  if (d >= 0)
    spaceFloor_ += floorWeight_ * (space - spaceFloor_);
  else
    markFloor_ += floorWeight_ * (mark - markFloor_);
  return {d, weight};
}

}  // namespace vok::rtty
