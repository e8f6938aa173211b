// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
constexpr double kTimingGain = 0.1;    // of a following character's own timing in its reading
constexpr double kRetimeMargin = 1.3;  // how much more decided a change's own timing must read
constexpr double kLateBits = 0.75;     // how late a following character's change may come
constexpr double kAttackBits = 0.125;  // the envelopes' time constant toward a higher peak
constexpr double kDecayBits = 3;       // and down, after a fade
constexpr double kHoldBits = 8;        // and down while the other tone is surely sent
constexpr double kSureDecision = 0.3;  // that sure (of +-1), the other tone's envelope holds
constexpr double kFloorBits = 8;       // the floors' time constant
constexpr double kPlainBelowDb = 15;   // the stronger tone over the noise, in the filters
constexpr double kEqualWithinDb = 6;   // tones this close decide as mark less space
constexpr double kBlendDb = 10;        // from mark less space to the weighed decision
constexpr double kStartShare = 2;      // a space bit this much surer than the start bit
}  // namespace

void Demodulator::Bin::push(double x, std::size_t at) {
  const std::complex<double> product = x * std::conj(phasor);
  sum += product - ring[at];
  ring[at] = product;
  phasor *= step;
}

void Demodulator::Bin::resum() {
  // Renormalise the phasor and add up afresh, so rounding never accumulates.
  phasor /= std::abs(phasor);
  sum = 0;
  for (const auto& p : ring) sum += p;
}

Demodulator::Demodulator(const ModemOptions& options, double squelch)
    : options_(options), squelch_(squelch) {
  length_ = static_cast<std::size_t>(std::lround(options_.samplesPerBit()));
  const double low = std::min(options_.markTone(), options_.spaceTone());
  const double high = std::max(options_.markTone(), options_.spaceTone());
  const double guard = std::min(2 * options_.shift, 400.0);
  tones_[0] = options_.markTone();
  tones_[1] = options_.spaceTone();
  tones_[2] = low - guard;
  tones_[3] = high + guard;
  for (Bin& bin : bins_) bin.ring.assign(length_, {0, 0});
  retune(0);
  const double ab = kAttackBits, db = kDecayBits, fb = kFloorBits;
  floorWeight_ = 1 - std::exp(-1 / (fb * options_.samplesPerBit()));
  attack_ = 1 - std::exp(-1 / (ab * options_.samplesPerBit()));
  decay_ = 1 - std::exp(-1 / (db * options_.samplesPerBit()));
  hold_ = 1 - std::exp(-1 / (kHoldBits * options_.samplesPerBit()));
  history_ = static_cast<std::size_t>(std::ceil(12 * options_.samplesPerBit()));
  markHistory_.assign(history_, 0);
  spaceHistory_.assign(history_, 0);
  decisionHistory_.assign(history_, 0);
  weightHistory_.assign(history_, 0);
  carrierHistory_.assign(history_, 0);
}

void Demodulator::retune(double offsetHz) {
  // A new caller, not the drift of the one heard: what the filters hold is of the old
  // tuning, so the levels are learnt afresh and nothing is framed until the carrier
  // detector has heard the signal as now tuned.
  if (std::abs(offsetHz - offset_) > options_.baud / 4) {
    markPeak_ = markFloor_ = spacePeak_ = spaceFloor_ = 0;
    carrierRatio_ = 0;
    carrierOpen_ = false;
    heardOnCarrier_ = false;
    reading_ = false;
    followsLast_ = false;
    cursor_ = sample_ + length_;
  }
  offset_ = offsetHz;
  for (int i = 0; i < 4; ++i) {
    bins_[i].step =
        std::polar(1.0, 2 * std::numbers::pi * (tones_[i] + offsetHz) / options_.sampleRate);
  }
}

void Demodulator::reset() {
  cursor_ = sample_ + 1;
  reading_ = false;
  followsLast_ = false;
  heardOnCarrier_ = false;
  markPeak_ = markFloor_ = spacePeak_ = spaceFloor_ = 0;
  carrierRatio_ = 0;
  carrierOpen_ = false;
}

void Demodulator::feed(const float* samples, std::size_t n, std::vector<std::uint8_t>& codes) {
  out_ = &codes;
  const double scale = 1.0 / static_cast<double>(length_);
  for (std::size_t i = 0; i < n; ++i) {
    for (Bin& bin : bins_) bin.push(samples[i], at_);
    if (++at_ == length_) {
      at_ = 0;
      for (Bin& bin : bins_) bin.resum();
    }
    const double refLow = std::abs(bins_[2].sum) * scale;
    const double refHigh = std::abs(bins_[3].sum) * scale;
    onSample(std::abs(bins_[0].sum) * scale, std::abs(bins_[1].sum) * scale, refLow * refLow,
             refHigh * refHigh);
    ++sample_;
  }
  out_ = nullptr;
}

double Demodulator::decide(double mark, double space) const {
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
  const double snrDb = 10 * std::log10(strong * strong / (noise_ + 1e-12) + 1e-12);
  const double apartDb = std::abs(20 * std::log10((markHeight + 1e-12) / (spaceHeight + 1e-12)));
  const double w = std::clamp((snrDb - kPlainBelowDb) / kBlendDb, 0.0, 1.0) *
                   std::clamp((apartDb - kEqualWithinDb) / kBlendDb, 0.0, 1.0);
  if (w >= 1) return weighed;
  const double plain = (mark - space) / ((markHeight + spaceHeight) / 2);
  return w * weighed + (1 - w) * plain;
}

void Demodulator::onSample(double mark, double space, double refLow, double refHigh) {
  markHistory_[sample_ % history_] = mark;
  spaceHistory_[sample_ % history_] = space;
  carrierHistory_[sample_ % history_] = carrierOpen_ ? 1 : 0;

  // Each tone's envelope follows its peaks (a fast rise, a decay of a few bits, so it
  // follows a fade) while its own tone may be sent, and holds (a decay of a character
  // or so) while the decision is sure the other tone is: a run of the other tone's bits
  // does not let it decay into the noise, so a signal copies on its space tone alone
  // through a run of mark bits as on its mark tone alone. Its floor is the mean of what
  // it gives while the other tone is sent (decision-directed, slow), so a tone held a
  // long while does not raise its own floor.
  const double decision = decide(mark, space);
  decisionHistory_[sample_ % history_] = decision;
  // How much the decision here is worth: the tones' heights over the noise, so that
  // the decision scaled by it goes as the log-likelihood of the bit.
  const double markHeight = std::max(0.0, markPeak_ - markFloor_);
  const double spaceHeight = std::max(0.0, spacePeak_ - spaceFloor_);
  weightHistory_[sample_ % history_] =
      (markHeight * markHeight + spaceHeight * spaceHeight) / 2 / (noise_ + 1e-12);
  const double markDown = decision < -kSureDecision ? hold_ : decay_;
  const double spaceDown = decision > kSureDecision ? hold_ : decay_;
  markPeak_ += (mark > markPeak_ ? attack_ : markDown) * (mark - markPeak_);
  spacePeak_ += (space > spacePeak_ ? attack_ : spaceDown) * (space - spacePeak_);
  if (decision >= 0)
    spaceFloor_ += floorWeight_ * (space - spaceFloor_);
  else
    markFloor_ += floorWeight_ * (mark - markFloor_);

  // The noise floor: the mean of each reference's power over the first second, then a
  // slow average (about a second). Until the filters have filled, nothing is heard.
  if (sample_ < length_) return;
  const auto since = static_cast<double>(sample_ - length_ + 1);
  const double weight = 1 / std::min(since, static_cast<double>(options_.sampleRate));
  noiseLow_ += (refLow - noiseLow_) * weight;
  noiseHigh_ += (refHigh - noiseHigh_) * weight;
  noise_ = givenNoise_ > 0 ? givenNoise_ : std::min(noiseLow_, noiseHigh_);
  if (since < options_.sampleRate / 4.0) return;  // a quarter of a second

  // The carrier detector: the stronger tone over the floor, averaged over ~4 bits.
  const double strong = std::max(mark, space);
  const double fast = options_.baud / (4.0 * options_.sampleRate);
  carrierRatio_ += fast * (strong * strong / (noise_ + 1e-12) - carrierRatio_);
  carrierOpen_ = carrierRatio_ > (carrierOpen_ ? squelch_ / 2 : squelch_);
  if (!carrierOpen_) heardOnCarrier_ = false;

  const double bit = options_.samplesPerBit();
  for (;;) {
    if (reading_) {
      // The latest start considered reads its stop bit 6.5 bits after the change, and
      // the timing's correction may move it half a bit later.
      if (static_cast<double>(sample_) < static_cast<double>(change_) + 7.5 * bit + 1) return;
      reading_ = false;
      if (!readCharacter(change_)) cursor_ = change_ + 1;
      continue;
    }
    // Keep the search within the history.
    const std::uint64_t oldest = sample_ + 1 > history_ ? sample_ + 1 - history_ : 1;
    if (cursor_ < oldest) cursor_ = oldest;
    // The change a following character makes, half a bit into its start bit.
    const double dueChange = lastFirst_ + (5.5 + options_.stopBits) * options_.samplesPerBit();
    while (cursor_ <= sample_) {
      const std::uint64_t at = cursor_++;
      // No change where the next character was due: read it there all the same (its
      // start bit may have been lost in the noise); its framing and the squelch decide.
      // A sender keyed for half a stop bit more than this receiver makes its change
      // half a bit late: the wait goes a little past that, so a change a few samples
      // later there still times the character.
      const bool flywheel = followsLast_ && static_cast<double>(at) >= dueChange + kLateBits * bit;
      if (flywheel || (markAtSample(at - 1) && !markAtSample(at))) {
        reading_ = true;
        change_ = flywheel ? static_cast<std::uint64_t>(std::llround(dueChange)) : at;
        break;
      }
    }
    if (!reading_) return;
  }
}

void Demodulator::readAt(double first, double* marks, double* spaces) const {
  const double bit = options_.samplesPerBit();
  for (int k = 0; k < 7; ++k) {
    const auto at = static_cast<std::uint64_t>(std::llround(first + k * bit));
    marks[k] = markAt(at);
    spaces[k] = spaceAt(at);
  }
}

bool Demodulator::framed(double first, bool onTime) const {
  // A character timed from the run before it needs only its start bit: its stop bit
  // read as space is a bit lost in the noise, not a false start (the run says where
  // the character is), and dropping it would lose the character and the run's timing.
  const double bit = options_.samplesPerBit();
  const double start = decisionAt(first);
  if (start >= 0) return false;
  if (onTime) return true;
  if (decisionAt(first + 6 * bit) < 0) return false;
  if (heardOnCarrier_) return true;
  // The first character of a carrier, before the receiver knows its space tone: a
  // carrier often comes up in a fade, and where its mark fades out in the idle mark
  // before the first start bit, a decision on the mark alone reads space. A start bit
  // is heard on the space tone, and reads as surely space as the character's own
  // space bits; one that reads far less surely than one of them is no start bit but
  // the fade before it, and the true start bit is that space bit.
  const double space = spaceAt(static_cast<std::uint64_t>(std::llround(first)));
  if (space * space < squelch_ * (noise_ + 1e-12)) return false;
  for (int k = 1; k <= 5; ++k) {
    if (decisionAt(first + k * bit) < kStartShare * start) return false;
  }
  return true;
}

double Demodulator::decisionAt(double at) const {
  return decisionHistory_[static_cast<std::uint64_t>(std::llround(at)) % history_];
}

double Demodulator::decidedness(double first) const {
  // Each reading counts by the signal's strength over the noise where it was taken:
  // the decision is scaled to the tones' own levels, so in a fade it swings as far on
  // the noise as it does on a strong signal, and must not outvote the readings where
  // the signal stands well out.
  double sum = 0;
  for (int k = 0; k < 7; ++k) {
    const auto at = static_cast<std::uint64_t>(std::llround(first + k * options_.samplesPerBit()));
    sum += std::abs(decisionHistory_[at % history_]) * weightHistory_[at % history_];
  }
  return sum;
}

double Demodulator::bestTiming(std::uint64_t change) const {
  // Start readings from the change itself to a bit after it (half a bit on either side
  // of where a clean edge puts it); the most decided wins.
  constexpr int kSteps = 16;
  const double bit = options_.samplesPerBit();
  double best = static_cast<double>(change) + bit / 2;
  double bestScore = -1;
  for (int step = 0; step <= kSteps; ++step) {
    const double first = static_cast<double>(change) + step * bit / kSteps;
    const double score = decidedness(first);
    if (score > bestScore) {
      bestScore = score;
      best = first;
    }
  }
  return best;
}

bool Demodulator::readCharacter(std::uint64_t change) {
  const double bit = options_.samplesPerBit();
  const double due = lastFirst_ + (6 + options_.stopBits) * bit;
  const double fromChange = static_cast<double>(change) + bit / 2;
  // A character that follows the last one straight after its stop bits, as a machine
  // sends them, is timed from the run of characters before it; any other from its own.
  // The run's timing holds unless the change's own reads far more decidedly (the run
  // was timed wrong, say, from a start bit rising out of silence).
  const bool onTime = followsLast_ && std::abs(fromChange - due) <= bit / 2 &&
                      decidedness(fromChange) <= kRetimeMargin * decidedness(due);
  double first = onTime ? due : bestTiming(change);
  // Early-late timing: where the decision changes between two bits, the reading half
  // a bit after the first of them straddles both and should be even; how far it leans
  // toward the second says how late the reading is.
  const double swing = 1;  // the decision's scale
  {
    double lateness = 0;
    int edges = 0;
    double before = decisionAt(first - bit);  // the stop bit before: mark
    for (int k = 0; k < 7; ++k) {
      const double here = decisionAt(first + k * bit);
      if ((before >= 0) != (here >= 0)) {
        const double straddle = decisionAt(first + (k - 0.5) * bit);
        const double lean = std::clamp(straddle / (2 * swing), -0.5, 0.5);
        lateness += here >= 0 ? lean : -lean;
        ++edges;
      }
      before = here;
    }
    if (edges > 0) first -= (onTime ? kTimingGain : 0.5) * bit * lateness / edges;
  }
  // Never a reading of what has not been heard yet (the history there is from twelve
  // bits ago).
  first = std::min(first, static_cast<double>(sample_) - 6 * bit - 1);
  double marks[7], spaces[7];
  readAt(first, marks, spaces);
  if (!framed(first, onTime) || !acceptCharacter(first, marks, spaces)) {
    followsLast_ = false;
    return false;
  }
  lastFirst_ = first;
  followsLast_ = true;
  heardOnCarrier_ = true;
  // Go on searching from the end of the first stop bit: a sender keyed for fewer stop
  // bits than this receiver (1 where 1.5 is set) starts its next character there.
  cursor_ = static_cast<std::uint64_t>(std::llround(first + 6 * bit));
  return true;
}

bool Demodulator::acceptCharacter(double first, const double* marks, const double* spaces) {
  double power = 0;
  for (int i = 0; i < 7; ++i) {
    const double strong = std::max(marks[i], spaces[i]);
    power += strong * strong;
  }
  power /= 7;
  // A start bit where the carrier was open, and enough power over the noise in the
  // whole character: one that begins in the noise before a carrier, or is framed from
  // the noise after it, is none.
  const auto start = static_cast<std::uint64_t>(std::llround(first));
  if (!carrierHistory_[start % history_] || power < squelch_ * (noise_ + 1e-12)) {
    ++squelched_;
    return false;
  }
  std::uint8_t code = 0;
  for (int i = 1; i <= 5; ++i) {
    if (decisionAt(first + i * options_.samplesPerBit()) >= 0) {
      code = static_cast<std::uint8_t>(code | (1 << (i - 1)));
    }
  }
  out_->push_back(code);
  return true;
}

}  // namespace vok::rtty
