#include "rtty/demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
constexpr double kLevelWeight = 0.1;  // of each new bit in the mark and space levels
constexpr double kTimingGain = 0.1;   // of a following character's own timing in its reading
constexpr double kWeakestBit = 8;
constexpr double kRetimeMargin = 1.3;  // how much more decided a change's own timing must read // a
                                       // bit this much below the character's mean is no signal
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
  const double tones[4] = {options_.markTone(), options_.spaceTone(), low - guard, high + guard};
  for (int i = 0; i < 4; ++i) {
    bins_[i].step = std::polar(1.0, 2 * std::numbers::pi * tones[i] / options_.sampleRate);
    bins_[i].ring.assign(length_, {0, 0});
  }
  history_ = static_cast<std::size_t>(std::ceil(12 * options_.samplesPerBit()));
  markHistory_.assign(history_, 0);
  spaceHistory_.assign(history_, 0);
}

void Demodulator::reset() {
  cursor_ = sample_ + 1;
  reading_ = false;
  followsLast_ = false;
  levelsKnown_ = false;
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
    onSample(std::abs(bins_[0].sum) * scale, std::abs(bins_[1].sum) * scale,
             (refLow * refLow + refHigh * refHigh) / 2);
    ++sample_;
  }
  out_ = nullptr;
}

void Demodulator::onSample(double mark, double space, double ref) {
  markHistory_[sample_ % history_] = mark;
  spaceHistory_[sample_ % history_] = space;

  // The noise floor: the mean of the references' power over the first second, then a
  // slow average (about a second). Until the filters have filled, nothing is heard.
  if (sample_ < length_) return;
  const auto since = static_cast<double>(sample_ - length_ + 1);
  noise_ += (ref - noise_) / std::min(since, static_cast<double>(options_.sampleRate));
  if (since < options_.sampleRate / 4.0) return;  // a quarter of a second

  // The carrier detector: the stronger tone over the floor, averaged over ~4 bits.
  const double strong = std::max(mark, space);
  const double fast = options_.baud / (4.0 * options_.sampleRate);
  carrierRatio_ += fast * (strong * strong / (noise_ + 1e-12) - carrierRatio_);
  carrierOpen_ = carrierRatio_ > (carrierOpen_ ? squelch_ / 2 : squelch_);

  const double bit = options_.samplesPerBit();
  for (;;) {
    if (reading_) {
      // The latest start considered reads its stop bit 6.5 bits after the change.
      if (static_cast<double>(sample_) < static_cast<double>(change_) + 7 * bit + 1) return;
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
      const bool flywheel = followsLast_ && static_cast<double>(at) >= dueChange + bit / 2;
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

bool Demodulator::framed(const double* marks, const double* spaces) const {
  return marks[0] - spaces[0] < threshold() && marks[6] - spaces[6] >= threshold();
}

double Demodulator::decisionAt(double at) const {
  const auto n = static_cast<std::uint64_t>(std::llround(at));
  return markAt(n) - spaceAt(n) - threshold();
}

double Demodulator::decidedness(double first) const {
  double sum = 0;
  for (int k = 0; k < 7; ++k) sum += std::abs(decisionAt(first + k * options_.samplesPerBit()));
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
  const double swing = levelsKnown_ ? (markLevel_ + spaceLevel_) / 2 : 0;
  if (swing > 0) {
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
  double marks[7], spaces[7];
  readAt(first, marks, spaces);
  if (!framed(marks, spaces) || !acceptCharacter(marks, spaces)) {
    followsLast_ = false;
    return false;
  }
  lastFirst_ = first;
  followsLast_ = true;
  // Go on searching from the end of the first stop bit: a sender keyed for fewer stop
  // bits than this receiver (1 where 1.5 is set) starts its next character there.
  cursor_ = static_cast<std::uint64_t>(std::llround(first + 6 * bit));
  return true;
}

bool Demodulator::acceptCharacter(const double* marks, const double* spaces) {
  double power = 0, weakest = 1e300;
  for (int i = 0; i < 7; ++i) {
    const double strong = std::max(marks[i], spaces[i]);
    power += strong * strong;
    weakest = std::min(weakest, strong * strong);
  }
  power /= 7;
  // Enough power over the noise, and in every bit: a character whose start lies in the
  // noise before a carrier, or whose stop lies after it, is none.
  if (power < squelch_ * (noise_ + 1e-12) || weakest < power / kWeakestBit) {
    ++squelched_;
    return false;
  }
  const double thr = threshold();
  std::uint8_t code = 0;
  if (!levelsKnown_) {
    markLevel_ = marks[6];
    spaceLevel_ = spaces[0];
    levelsKnown_ = true;
  }
  for (int i = 0; i < 7; ++i) {
    const bool bitMark = marks[i] - spaces[i] >= thr;
    if (i >= 1 && i <= 5 && bitMark) code = static_cast<std::uint8_t>(code | (1 << (i - 1)));
    double& level = bitMark ? markLevel_ : spaceLevel_;
    level += kLevelWeight * ((bitMark ? marks[i] : spaces[i]) - level);
  }
  out_->push_back(code);
  return true;
}

}  // namespace vok::rtty
