// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
// Keeps a running spectrum of the audio. push() gathers samples in a ring and, every quarter
// window, has frame() transform the latest full window. The powers of the last two frames are
// averaged into pair_, which powerAt(), peakNear() and strongest() read, while shown_ is smoothed
// over more frames. The bins given to setBand() bound the noise estimate and strongest().
constexpr double kShownWeight = 0.3;  // of each new spectrum in the one shown

// The smallest power of two that lasts at least 0.12 s. At 8000 Hz that is 1024 samples (960
// needed), which makes bins of 7.8125 Hz and a frame every 256 samples.
std::size_t windowFor(int sampleRate) {
  std::size_t size = 1;
  while (static_cast<double>(size) < 0.12 * sampleRate) size *= 2;
  return size;
}
}  // namespace

Spectrum::Spectrum(int sampleRate, double topHz)
    : size_(windowFor(sampleRate)),
      hop_(size_ / 4),
      binHz_(static_cast<double>(sampleRate) / static_cast<double>(size_)),
      fft_(size_) {
  ring_.assign(size_, 0);
  window_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                      static_cast<double>(size_));
  }
  work_.resize(size_);
  const auto bins = static_cast<std::size_t>(topHz / binHz_) + 1;
  last_.assign(bins, 0);
  previous_.assign(bins, 0);
  pair_.assign(bins, 0);
  shown_.assign(bins, 0);
}

// Both bins are included, and high must be below the number of bins kept, because frame() and
// strongest() index with them unchecked.
void Spectrum::setBand(std::size_t low, std::size_t high) {
  bandLow_ = low;
  bandHigh_ = high;
}

void Spectrum::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(last_.begin(), last_.end(), 0.0);
  std::fill(previous_.begin(), previous_.end(), 0.0);
  // With the count at 0 the next frame replaces shown_ outright, and the noise is not measured
  // again until two new frames are in.
  frames_ = 0;
}

bool Spectrum::push(float sample) {
  ring_[ringAt_] = sample;
  ringAt_ = (ringAt_ + 1) % size_;
  if (++sinceFrame_ < hop_) return false;
  sinceFrame_ = 0;
  frame();
  return true;
}

void Spectrum::frame() {
  // The window over the last size_ samples, oldest first.
  for (std::size_t i = 0; i < size_; ++i) {
    // push() has already moved ringAt_ past the newest sample, so it points at the oldest.
    work_[i] = window_[i] * static_cast<double>(ring_[(ringAt_ + i) % size_]);
  }
  fft_.forward(work_.data());
  // Power, so that a full-scale tone is 1 (0 dB): a Hann window's peak is size/4.
  const double scale = 16.0 / (static_cast<double>(size_) * static_cast<double>(size_));
  // The swap keeps the former frame without copying; last_ is then overwritten in full.
  previous_.swap(last_);
  for (std::size_t k = 0; k < last_.size(); ++k) {
    last_[k] = std::norm(work_[k]) * scale;
    pair_[k] = (last_[k] + previous_[k]) / 2;
    shown_[k] += (frames_ == 0 ? 1.0 : kShownWeight) * (last_[k] - shown_[k]);
  }
  // After a start or a reset the first frame is averaged with zeros, which would halve the noise.
  if (++frames_ < 2) return;
  std::vector<double> band(pair_.begin() + static_cast<std::ptrdiff_t>(bandLow_),
                           pair_.begin() + static_cast<std::ptrdiff_t>(bandHigh_) + 1);
  // The median hardly moves when a few bins hold strong tones, where a mean would rise with them.
  std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                   band.end());
  // The tiny addition keeps the noise above zero in digital silence, so slowNoise_ is 0 only
  // before its first value.
  noise_ = band[band.size() / 2] + 1e-30;
  slowNoise_ += (slowNoise_ == 0 ? 1.0 : 0.1) * (noise_ - slowNoise_);
}

double Spectrum::powerAt(double hz) const {
  const double at = hz / binHz_;
  const auto k =
      static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(pair_.size() - 2)));
  // A tone between two bins shows in both, so the stronger counts: 2130 Hz at 7.8125 Hz a bin is
  // 272.6, so bins 272 and 273 are compared.
  return std::max(pair_[k], pair_[k + 1]);
}

double Spectrum::peakNear(double hz) const {
  auto k = static_cast<std::size_t>(std::lround(hz / binHz_));
  // Leaves room for one step to a stronger neighbour and then for reading a bin on each side.
  k = std::clamp<std::size_t>(k, 2, pair_.size() - 3);
  if (pair_[k - 1] > pair_[k]) --k;
  if (pair_[k + 1] > pair_[k]) ++k;
  const double a = std::log(pair_[k - 1] + 1e-30), b = std::log(pair_[k] + 1e-30),
               c = std::log(pair_[k + 1] + 1e-30);
  // A parabola through the three log powers places the peak between bins. With a = -1, b = 0 and c
  // = -3, bend is -4 and the shift -0.25, towards the stronger side. Without a downward bend there
  // is no peak to refine, and the bin's centre is used.
  const double bend = a - 2 * b + c;
  const double shift = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
  return (static_cast<double>(k) + shift) * binHz_;
}

double Spectrum::strongest() const {
  return *std::max_element(pair_.begin() + static_cast<std::ptrdiff_t>(bandLow_),
                           pair_.begin() + static_cast<std::ptrdiff_t>(bandHigh_) + 1);
}

}  // namespace vok::rtty
