// SPDX-License-Identifier: GPL-3.0-or-later
// Audio from one sample rate to another, for a sound card or a file at a rate other
// than the one wanted (44100 or 48000 Hz where the receiver works at 8000).
//
// How it works: each output sample is the input through a windowed-sinc low-pass
// (Blackman window) centred on its exact time among the input samples, the filter taken
// from a table of 256 phases between two input samples (linear between them). The
// cut-off is 3700 Hz or 0.45 of the lower rate, whichever is less, with the filter long
// enough that what lies above 4300 Hz (or the lower rate's half) is 70 dB down: nothing
// folds into the passband. The delay is half the filter's length. Nothing here fails.
#pragma once

#include <cstddef>
#include <vector>

namespace vok::rtty {

class Resampler {
 public:
  Resampler(int inRate, int outRate);

  // The output samples that n more input samples complete, appended to `out`.
  void process(const float* in, std::size_t n, std::vector<float>& out);
  int inRate() const { return inRate_; }
  int outRate() const { return outRate_; }

 private:
  int inRate_, outRate_;
  double step_;                 // input samples an output sample
  std::size_t taps_;            // of the filter, in input samples
  std::vector<float> table_;    // (kPhases + 1) x taps_
  std::vector<float> history_;  // the last taps_ input samples, twice over (a ring read straight)
  std::size_t at_ = 0;
  std::size_t heard_ = 0;  // input samples in all
  double next_ = 0;        // the next output's time, in input samples since the start
};

}  // namespace vok::rtty
