// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuner.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kBetter = 4;         // a pair this much likelier than the one followed (6 dB)
constexpr double kElsewhereBins = 3;  // and this far from it
constexpr double kHalfSeconds = 1;    // that long

double topHz(const ModemOptions& o) { return std::min(4000.0, o.sampleRate / 2.0); }

// The capture range, narrowed so that the tones (and the demodulator's references beside
// them) stay in the passband.
double captureIn(const ModemOptions& o) {
  const double low = std::min(o.markTone(), o.spaceTone());
  const double high = std::max(o.markTone(), o.spaceTone());
  const double guard = std::min(2 * o.shift, 400.0);
  const double capture = o.captureHz;
  const double down = std::max(0.0, std::min(capture, low - guard - 100));
  const double up = std::max(0.0, std::min(capture, topHz(o) - guard - high));
  return std::min(down, up) < capture ? std::min(down, up) : capture;
}
}  // namespace

Tuner::Tuner(const ModemOptions& options)
    : options_(options),
      capture_(captureIn(options)),
      spectrum_(options.sampleRate, topHz(options)),
      acquisition_(options, capture_),
      tracking_(options, capture_) {
  const double low = std::min(options_.markTone(), options_.spaceTone());
  const double high = std::max(options_.markTone(), options_.spaceTone());
  const double guard = std::min(2 * options_.shift, 400.0);
  const double binHz = spectrum_.binHz();
  spectrum_.setBand(
      static_cast<std::size_t>(std::max(1.0, (low - capture_ - guard) / binHz)),
      std::min(spectrum_.bins() - 1, static_cast<std::size_t>((high + capture_ + guard) / binHz)));
}

void Tuner::reset() {
  spectrum_.reset();
  acquisition_.reset();
  if (locked_ || offset_ != 0) change(0, false);
}

void Tuner::feed(const float* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    ++sample_;
    if (spectrum_.push(samples[i])) onSpectrum();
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
  const std::uint64_t back = 2 * spectrum_.size();
  changes_.push_back({sample_ > back ? sample_ - back : 0, offset, locked});
}

void Tuner::onSpectrum() {
  if (!spectrum_.ready() || capture_ <= 0) return;
  if (!locked_) {
    if (const auto found = acquisition_.search(spectrum_)) {
      tracking_.start();
      change(std::clamp(*found, -capture_, capture_), true);
    }
    return;
  }
  // A pair far likelier than the one followed, a second long: the lock was wrong (a tone
  // of the caller's taken, with a carrier since taken out or another station beside it,
  // for a pair), and the tuner goes over to it. A tone of the caller's faded a while is
  // no reason: another pair has to stand out all that time.
  const auto better = acquisition_.search(spectrum_);
  const bool likelier = acquisition_.best() >= kBetter * acquisition_.score(spectrum_, offset_);
  halfPair_ = likelier ? halfPair_ + 1 : 0;
  if (better &&
      static_cast<double>(halfPair_ * spectrum_.hop()) >= kHalfSeconds * options_.sampleRate &&
      std::abs(*better - offset_) > kElsewhereBins * spectrum_.binHz()) {
    halfPair_ = 0;
    tracking_.start();
    change(std::clamp(*better, -capture_, capture_), true);
    return;
  }
  const Tracking::Step step = tracking_.follow(spectrum_, offset_);
  if (step.released) {
    change(0, false);
    return;
  }
  offset_ = step.offset;
  if (std::abs(offset_ - announced_) >= 0.5) change(offset_, true);
}

double Tuner::noisePower(double window) const {
  // White noise of variance v gives a bin a mean of 6 v / size (a Hann window, scaled as
  // the spectrum is), and the median of two spectra's mean is 0.839 of the mean; a
  // correlator over `window` samples, scaled by 1 / window, sees v / window.
  return spectrum_.slowNoise() / 0.839 * static_cast<double>(spectrum_.size()) / 6 / window;
}

void Tuner::fill(AirStatus& status) const {
  const std::vector<double>& shown = spectrum_.shown();
  const double binHz = spectrum_.binHz();
  status.offsetHz = offset_;
  status.markHz = options_.markTone() + offset_;
  status.spaceHz = options_.spaceTone() + offset_;
  status.locked = locked_;
  status.binHz = binHz;
  const auto db = [](double power) { return 10 * std::log10(power + 1e-20); };
  const auto shownAt = [&](double hz) {
    const auto k = std::min(shown.size() - 2, static_cast<std::size_t>(hz / binHz));
    return std::max(shown[k], shown[k + 1]);
  };
  status.signalDb = db(std::max(shownAt(status.markHz), shownAt(status.spaceHz)));
  status.noiseDb = db(spectrum_.noise());
  status.spectrumDb.resize(shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k)
    status.spectrumDb[k] = static_cast<float>(db(shown[k]));
}

}  // namespace vok::rtty
