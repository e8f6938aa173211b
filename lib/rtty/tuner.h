// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's tuning: the running spectrum of the passband, and the search for a
// caller's tone pair off the configured frequency.
//
// How it works: every quarter window a Hann-windowed FFT of about an eighth of a second
// (1024 points at 8 kHz, 7.8 Hz bins) gives the power spectrum; the last two are
// averaged for the search, and a slower average is the running spectrum shown. The
// noise in a bin is the median over the band searched. While not locked, every offset
// within the capture range (a half bin apart) where both tones (mark and space, the
// configured shift apart) stand as peaks (over the spectrum either side, about half a
// baud away, so not the skirt of a strong tone beside them) is scored by the weaker of the two over
// the noise; a pair 10 dB over it, at
// the same place in two spectra running, is a caller: the tuner locks on to it, the
// offset refined from the two peaks. Locked, it follows the peaks (slow drift), and
// lets go when neither tone has stood 9 dB over the noise for 0.6 s (the carrier has
// ended), going back to the configured tones. A capture range of 0 never searches.
//
// Each change of tuning is kept with the sample from which it holds (a spectrum's
// length before the start of the spectrum that showed it: before the caller's first
// space, which it needed to see), so a receiver that runs its demodulator latency()
// samples behind the tuner retunes it within the preamble, before the first character. Nothing here
// fails.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtty/air_status.h"
#include "rtty/modem_options.h"

namespace vok::rtty {

class Tuner {
 public:
  explicit Tuner(const ModemOptions& options);

  struct Change {
    std::uint64_t at;  // the sample from which it holds
    double offsetHz;
    bool locked;
  };

  void feed(const float* samples, std::size_t n);
  // The changes since the last call, oldest first.
  std::vector<Change> takeChanges();
  // How far behind the input a change may hold from, in samples.
  std::size_t latency() const { return 2 * size_ + hop_; }

  // The noise power near the tones that a correlator over `window` samples sees (the
  // spectrum's median, slowly averaged, in the correlator's bandwidth); 0 until known.
  double noisePower(double window) const;

  double offset() const { return offset_; }
  bool locked() const { return locked_; }
  // Unlocks and forgets the spectra (after the own transmitter was keyed).
  void reset();
  // The tuning, the levels and the running spectrum, into `status`.
  void fill(AirStatus& status) const;

 private:
  void frame();
  // Power at frequency hz in the two-spectrum average (the stronger of the two nearest
  // bins), and the peak's frequency near hz (parabolic, on the log power).
  double powerAt(double hz) const;
  double peakNear(double hz) const;
  bool isPeak(double hz) const;
  void change(double offset, bool locked);

  ModemOptions options_;
  double capture_;
  std::size_t size_, hop_;
  double binHz_;
  std::vector<float> ring_;  // the last size_ samples
  std::size_t ringAt_ = 0, sinceFrame_ = 0;
  std::uint64_t sample_ = 0;
  std::vector<double> window_;
  std::vector<std::complex<double>> twiddles_, work_;
  std::vector<double> last_, previous_, pair_, shown_;  // power spectra, 0..4 kHz
  std::size_t frames_ = 0;
  std::size_t bandLow_ = 0, bandHigh_ = 0;  // bins of the band searched
  double noise_ = 0;                        // power in a bin
  double slowNoise_ = 0;                    // noise_ averaged over about ten spectra
  bool locked_ = false;
  double offset_ = 0, announced_ = 0;
  bool candidate_ = false;
  double candidateOffset_ = 0;
  std::size_t absent_ = 0;  // frames
  std::vector<Change> changes_;
};

}  // namespace vok::rtty
