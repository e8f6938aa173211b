// SPDX-License-Identifier: GPL-3.0-or-later
// The demodulator's filters: four sliding one-bit-long correlators (a matched filter for
// a tone keyed at the baud rate), on the mark tone, on the space tone, and on two
// reference tones outside the signal, 2 x shift (at most 400 Hz) below the lower tone
// and above the higher one.
//
// push() takes one sample and gives what the filters saw over the last bit time: the two
// tones' amplitudes, and the references' powers (the noise beside the signal). retune()
// moves all four by an offset (a caller off frequency) from the next sample on. Each
// correlator's running sum is added up afresh once a window, so rounding never builds
// up. Nothing here fails.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "rtty/modem_options.h"

namespace vok::rtty {

struct ToneLevels {
  double mark = 0, space = 0;          // amplitudes, a full-scale tone's peak is 1
  double lowPower = 0, highPower = 0;  // of the reference filters
};

class ToneFilters {
 public:
  explicit ToneFilters(const ModemOptions& options);

  ToneLevels push(float sample);
  void retune(double offsetHz);
  // Samples in a bit window.
  std::size_t length() const { return length_; }

 private:
  // A sliding correlator over one bit time.
  struct Bin {
    std::complex<double> step;  // the tone's rotation per sample
    std::complex<double> phasor{1, 0};
    std::vector<std::complex<double>> ring;
    std::complex<double> sum{0, 0};
    void push(double x, std::size_t at);
    void resum();
  };

  int sampleRate_;
  Bin bins_[4];         // mark, space, lower reference, upper reference
  double tones_[4];     // Hz of the four filters, as configured
  std::size_t length_;  // samples in a bit window
  std::size_t at_ = 0;  // ring position
};

}  // namespace vok::rtty
