// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner's view of the passband: a running power spectrum and the noise in a bin.
//
// How it works: every quarter window (the hop) a Hann-windowed FFT of the last window of
// samples (about an eighth of a second: 1024 points at 8 kHz, 7.8 Hz bins) gives the
// power spectrum from 0 Hz to `topHz`, scaled so that a full-scale tone is 1 (0 dB). The
// last two are averaged for the search (powerAt, peakNear), and a slower average is the
// spectrum shown. From the second spectrum on, the noise in a bin is the median of the
// two-spectrum average over the band searched (setBand), which neither a caller's two
// tones nor another station beside them moves; slowNoise() is that averaged over about
// ten spectra. Nothing here fails.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "rtty/fft.h"

namespace vok::rtty {

class Spectrum {
 public:
  Spectrum(int sampleRate, double topHz);

  // The bins, [low, high], whose median is the noise.
  void setBand(std::size_t low, std::size_t high);
  // Takes one sample; true when it completed a new spectrum (every hop()).
  bool push(float sample);
  // Forgets the samples and the spectra searched (not the spectrum shown or the noise).
  void reset();

  // Whether two spectra have been averaged since the start or the last reset.
  bool ready() const { return frames_ >= 2; }
  // Power at hz in the two-spectrum average: the stronger of the two bins nearest.
  double powerAt(double hz) const;
  // The frequency of the peak near hz (parabolic, on the log power).
  double peakNear(double hz) const;
  // The strongest power in the band.
  double strongest() const;
  double noise() const { return noise_; }          // power in a bin, of the last spectrum
  double slowNoise() const { return slowNoise_; }  // that, averaged over about ten spectra

  std::size_t size() const { return size_; }  // samples in the window
  std::size_t hop() const { return hop_; }
  double binHz() const { return binHz_; }
  std::size_t bins() const { return last_.size(); }
  const std::vector<double>& shown() const { return shown_; }

 private:
  void frame();

  std::size_t size_, hop_;
  double binHz_;
  Fft fft_;
  std::vector<float> ring_;  // the last size_ samples
  std::size_t ringAt_ = 0, sinceFrame_ = 0;
  std::vector<double> window_;
  std::vector<std::complex<double>> work_;
  std::vector<double> last_, previous_, pair_, shown_;  // power spectra, 0..topHz
  std::size_t frames_ = 0;
  std::size_t bandLow_ = 0, bandHigh_ = 0;
  double noise_ = 0;
  double slowNoise_ = 0;
};

}  // namespace vok::rtty
