// SPDX-License-Identifier: GPL-3.0-or-later
// The first stage of the receiver: steady carriers taken out of the audio, so that
// neither the tuner nor the demodulator hears a tone that never keys.
//
// How it works: four times a second a Hann-windowed FFT of the last second (1 Hz bins)
// looks for narrow lines in the passband: a bin that stands 15 dB over the band's median
// and 15 dB over the spectrum 4 Hz either side of it. A keyed tone is tens of hertz
// wide and is none. One seen at the same frequency (within half a hertz) in three
// spectra running is a steady carrier, unless there is another narrow line one shift
// away from it (the mark and space of a station idling on LTRS both look narrow). Each
// carrier found (four at most) is taken out by a canceller of its own: a complex
// amplitude, adapted sample by sample (least mean squares, a time constant of a tenth
// of a second at first and half a second once settled) against a reference at the
// carrier's frequency, is subtracted from the audio; every half second the turn of the
// amplitude corrects the frequency. A canceller is let go when its amplitude has fallen
// to half its peak (the carrier ended, or began to key: a keyed tone's phase turns from
// character to character, and the long mean does not hold it).
//
// A keyed signal on the same frequency as a carrier (a caller's tone on a birdie) is
// kept: its phase turns from character to character, so the long mean the canceller
// takes hardly holds it. A canceller may instead follow the carriers another one finds
// on the same audio heard earlier: the receiver's demodulator, which hears the audio
// the tuner's latency later, has each carrier taken out from before the moment it was
// found. Nothing here fails.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtty/fft.h"
#include "rtty/modem_options.h"

namespace vok::rtty {

class CarrierCanceller {
 public:
  explicit CarrierCanceller(const ModemOptions& options);

  // n samples in place: the carriers found taken out.
  void process(float* samples, std::size_t n);
  // Forgets the carriers (after the own transmitter was keyed).
  void reset();
  // The frequencies of the carriers being taken out, Hz.
  std::vector<double> carriers() const;
  // Takes out these carriers, found by another canceller on the same audio heard
  // earlier (the receiver's on the live audio, ahead of its demodulator's): from now on
  // this one finds none of its own.
  void follow(const std::vector<double>& carriers);

 private:
  struct Canceller {
    double hz;
    std::complex<double> step, phasor{1, 0};
    std::complex<double> amplitude{0, 0}, lastAmplitude{0, 0};
    std::uint64_t since = 0;  // samples it has run
    double peak = 0;          // the amplitude's, held slowly
  };
  struct Line {
    double hz;
    int seen;  // spectra running it was seen in
  };

  void detect();
  bool steady(double hz) const;
  std::complex<double> amplitudeAt(double hz) const;
  void retune(Canceller& c) const;

  int sampleRate_;
  double shift_;
  std::size_t size_, hop_;
  double binHz_;
  std::size_t bit_;  // samples
  Fft fft_;
  std::vector<float> ring_;
  std::size_t ringAt_ = 0, sinceDetect_ = 0;
  std::uint64_t sample_ = 0;
  std::vector<double> window_, power_;
  std::vector<std::complex<double>> work_;
  std::vector<Line> lines_;  // narrow lines being watched
  std::vector<Canceller> cancellers_;
  bool following_ = false;  // another canceller finds the carriers
};

}  // namespace vok::rtty
