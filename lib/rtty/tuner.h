// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's tuning: the running spectrum of the passband, and the search for a
// caller's tone pair off the configured frequency.
//
// The chain, spectrum by spectrum (every quarter window of the FFT):
//   Spectrum (spectrum.h): the power spectrum, its two-spectrum average and the noise
//   in a bin (the median over the band searched).
//   Acquisition (acquisition.h), while not locked: a tone pair over the noise at the
//   same place in two spectra running is a caller, and the tuner locks on to it.
//   Tracking (tracking.h), while locked: follows the tones' slow drift, and lets go
//   when the carrier has ended, going back to the configured tones.
// A capture range of 0 never searches. The range is narrowed where the tones (and the
// demodulator's references beside them) would leave the passband.
//
// Each change of tuning is kept with the sample from which it holds (a spectrum's
// length before the start of the spectrum that showed it: before the caller's first
// space, which it needed to see), so a receiver that runs its demodulator latency()
// samples behind the tuner retunes it within the preamble, before the first character.
// Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtty/acquisition.h"
#include "rtty/air_status.h"
#include "rtty/modem_options.h"
#include "rtty/spectrum.h"
#include "rtty/tracking.h"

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
  std::size_t latency() const { return 2 * spectrum_.size() + spectrum_.hop(); }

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
  // What the spectrum just completed says of the tuning.
  void onSpectrum();
  void change(double offset, bool locked);

  ModemOptions options_;
  double capture_;  // Hz, as narrowed to the passband
  Spectrum spectrum_;
  Acquisition acquisition_;
  Tracking tracking_;
  std::uint64_t sample_ = 0;
  bool locked_ = false;
  double offset_ = 0, announced_ = 0;
  std::size_t halfPair_ = 0;  // spectra running a far likelier pair than the one followed stood out
  std::vector<Change> changes_;
};

}  // namespace vok::rtty
