// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
constexpr double kAcquire = 10;    // the weaker tone over the noise to lock (10 dB)
constexpr double kPresent = 8;     // the stronger tone over the noise to stay locked (9 dB)
constexpr double kPeak = 1.5;      // a tone over the spectrum either side
constexpr double kStrongest = 10;  // a pair's stronger tone within 10 dB of the band's strongest
constexpr double kTrack = 10;      // a tone this far over the noise is followed
constexpr double kReleaseSeconds = 0.6;
constexpr double kFollow = 0.1;  // of a spectrum's own estimate in the offset followed
constexpr double kShownWeight = 0.3;
constexpr double kPi = std::numbers::pi;
}  // namespace

Tuner::Tuner(const ModemOptions& options) : options_(options), capture_(options.captureHz) {
  size_ = 1;
  while (static_cast<double>(size_) < 0.12 * options_.sampleRate) size_ *= 2;
  hop_ = size_ / 4;
  binHz_ = static_cast<double>(options_.sampleRate) / static_cast<double>(size_);
  ring_.assign(size_, 0);
  window_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    window_[i] =
        0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(size_));
  }
  twiddles_.resize(size_ / 2);
  for (std::size_t i = 0; i < size_ / 2; ++i) {
    twiddles_[i] = std::polar(1.0, -2 * kPi * static_cast<double>(i) / static_cast<double>(size_));
  }
  work_.resize(size_);
  const double top = std::min(4000.0, options_.sampleRate / 2.0);
  const auto bins = static_cast<std::size_t>(top / binHz_) + 1;
  last_.assign(bins, 0);
  previous_.assign(bins, 0);
  pair_.assign(bins, 0);
  shown_.assign(bins, 0);
  // Keep the tones (and the demodulator's references beside them) in the passband.
  const double low = std::min(options_.markTone(), options_.spaceTone());
  const double high = std::max(options_.markTone(), options_.spaceTone());
  const double guard = std::min(2 * options_.shift, 400.0);
  const double down = std::max(0.0, std::min(capture_, low - guard - 100));
  const double up = std::max(0.0, std::min(capture_, top - guard - high));
  capture_ = std::min(down, up) < capture_ ? std::min(down, up) : capture_;
  bandLow_ = static_cast<std::size_t>(std::max(1.0, (low - capture_ - guard) / binHz_));
  bandHigh_ = std::min(bins - 1, static_cast<std::size_t>((high + capture_ + guard) / binHz_));
}

void Tuner::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(last_.begin(), last_.end(), 0.0);
  std::fill(previous_.begin(), previous_.end(), 0.0);
  frames_ = 0;
  candidate_ = false;
  if (locked_ || offset_ != 0) change(0, false);
}

void Tuner::feed(const float* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    ring_[ringAt_] = samples[i];
    ringAt_ = (ringAt_ + 1) % size_;
    ++sample_;
    if (++sinceFrame_ == hop_) {
      sinceFrame_ = 0;
      frame();
    }
  }
}

std::vector<Tuner::Change> Tuner::takeChanges() {
  std::vector<Change> out;
  out.swap(changes_);
  return out;
}

void Tuner::change(double offset, bool locked) {
  offset_ = offset;
  locked_ = locked;
  announced_ = offset;
  changes_.push_back({sample_ > 2 * size_ ? sample_ - 2 * size_ : 0, offset, locked});
}

double Tuner::powerAt(double hz) const {
  const double at = hz / binHz_;
  const auto k =
      static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(pair_.size() - 2)));
  return std::max(pair_[k], pair_[k + 1]);
}

bool Tuner::isPeak(double hz) const {
  // A tone, not the skirt of one beside it: above what lies either side, as far as a
  // keyed tone's own hump (its width goes with the baud rate) falls by a third.
  const double p = powerAt(hz);
  const double side = std::max(3 * binHz_, 0.45 * options_.baud);
  return p >= kPeak * powerAt(hz - side) && p >= kPeak * powerAt(hz + side);
}

double Tuner::peakNear(double hz) const {
  auto k = static_cast<std::size_t>(std::lround(hz / binHz_));
  k = std::clamp<std::size_t>(k, 2, pair_.size() - 3);
  if (pair_[k - 1] > pair_[k]) --k;
  if (pair_[k + 1] > pair_[k]) ++k;
  const double a = std::log(pair_[k - 1] + 1e-30), b = std::log(pair_[k] + 1e-30),
               c = std::log(pair_[k + 1] + 1e-30);
  const double bend = a - 2 * b + c;
  const double shift = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
  return (static_cast<double>(k) + shift) * binHz_;
}

void Tuner::frame() {
  // The window over the last size_ samples, oldest first, bit-reversed into place.
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < size_) ++bits;
  for (std::size_t i = 0; i < size_; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    work_[r] = window_[i] * static_cast<double>(ring_[(ringAt_ + i) % size_]);
  }
  for (std::size_t len = 2; len <= size_; len *= 2) {
    const std::size_t step = size_ / len;
    for (std::size_t start = 0; start < size_; start += len) {
      for (std::size_t j = 0; j < len / 2; ++j) {
        const std::complex<double> t = twiddles_[j * step] * work_[start + j + len / 2];
        work_[start + j + len / 2] = work_[start + j] - t;
        work_[start + j] += t;
      }
    }
  }
  // Power, so that a full-scale tone is 1 (0 dB): a Hann window's peak is size/4.
  const double scale = 16.0 / (static_cast<double>(size_) * static_cast<double>(size_));
  previous_.swap(last_);
  for (std::size_t k = 0; k < last_.size(); ++k) {
    last_[k] = std::norm(work_[k]) * scale;
    pair_[k] = (last_[k] + previous_[k]) / 2;
    shown_[k] += (frames_ == 0 ? 1.0 : kShownWeight) * (last_[k] - shown_[k]);
  }
  if (++frames_ < 2) return;
  std::vector<double> band(pair_.begin() + static_cast<std::ptrdiff_t>(bandLow_),
                           pair_.begin() + static_cast<std::ptrdiff_t>(bandHigh_) + 1);
  std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                   band.end());
  noise_ = band[band.size() / 2] + 1e-30;
  slowNoise_ += (slowNoise_ == 0 ? 1.0 : 0.1) * (noise_ - slowNoise_);
  if (capture_ <= 0) return;

  const double mark = options_.markTone(), space = options_.spaceTone();
  if (!locked_) {
    // A caller's stronger tone is the strongest thing near it: a pair of far weaker
    // peaks (the sidebands of a keyed tone, when its other tone has faded) is none.
    const double strongest =
        *std::max_element(pair_.begin() + static_cast<std::ptrdiff_t>(bandLow_),
                          pair_.begin() + static_cast<std::ptrdiff_t>(bandHigh_) + 1);
    double best = 0, bestOffset = 0;
    for (double off = -capture_; off <= capture_ + 1e-9; off += binHz_ / 2) {
      if (!isPeak(mark + off) || !isPeak(space + off)) continue;
      if (std::max(powerAt(mark + off), powerAt(space + off)) < strongest / kStrongest) continue;
      // Nearer the configured tones is likelier (a tone alone reads as either of a pair,
      // its sidebands as the other): 3 dB less for each capture range away.
      const double score = std::min(powerAt(mark + off), powerAt(space + off)) / noise_ *
                           std::pow(0.5, std::abs(off) / capture_);
      if (score > best || (score == best && std::abs(off) < std::abs(bestOffset))) {
        best = score;
        bestOffset = off;
      }
    }
    if (best < kAcquire) {
      candidate_ = false;
      return;
    }
    if (candidate_ && std::abs(bestOffset - candidateOffset_) <= 1.5 * binHz_) {
      // Refined from the two peaks, each where its tone should be.
      const double found =
          (peakNear(mark + bestOffset) - mark + peakNear(space + bestOffset) - space) / 2;
      candidate_ = false;
      absent_ = 0;
      change(std::clamp(found, -capture_, capture_), true);
      return;
    }
    candidate_ = true;
    candidateOffset_ = bestOffset;
    return;
  }

  const double pm = powerAt(mark + offset_), ps = powerAt(space + offset_);
  if (std::max(pm, ps) < kPresent * noise_) {
    if (static_cast<double>(++absent_ * hop_) >= kReleaseSeconds * options_.sampleRate) {
      change(0, false);
    }
    return;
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
    const double p = powerAt(tone + offset_);
    if (p < kTrack * noise_ || p < stronger / kStrongest) continue;
    const double estimate = peakNear(tone + offset_) - tone;
    if (std::abs(estimate - offset_) > 1.5 * binHz_) continue;
    sum += estimate;
    ++tones;
  }
  if (tones == 0) return;
  offset_ = std::clamp(offset_ + kFollow * (sum / tones - offset_), -capture_, capture_);
  if (std::abs(offset_ - announced_) >= 0.5) change(offset_, true);
}

double Tuner::noisePower(double window) const {
  // White noise of variance v gives a bin a mean of 6 v / size (a Hann window, scaled as
  // above), and the median of two spectra's mean is 0.839 of the mean; a correlator
  // over `window` samples, scaled by 1 / window, sees v / window.
  return slowNoise_ / 0.839 * static_cast<double>(size_) / 6 / window;
}

void Tuner::fill(AirStatus& status) const {
  status.offsetHz = offset_;
  status.markHz = options_.markTone() + offset_;
  status.spaceHz = options_.spaceTone() + offset_;
  status.locked = locked_;
  status.binHz = binHz_;
  const auto db = [](double power) { return 10 * std::log10(power + 1e-20); };
  const auto shownAt = [&](double hz) {
    const auto k = std::min(shown_.size() - 2, static_cast<std::size_t>(hz / binHz_));
    return std::max(shown_[k], shown_[k + 1]);
  };
  status.signalDb = db(std::max(shownAt(status.markHz), shownAt(status.spaceHz)));
  status.noiseDb = db(noise_);
  status.spectrumDb.resize(shown_.size());
  for (std::size_t k = 0; k < shown_.size(); ++k)
    status.spectrumDb[k] = static_cast<float>(db(shown_[k]));
}

}  // namespace vok::rtty
