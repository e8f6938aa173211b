// SPDX-License-Identifier: GPL-3.0-or-later
// Following a caller the tuner has locked on to, spectrum by spectrum: the slow drift of
// its tones, and the end of its carrier.
//
// How it works: each tone that stands 10 dB over the noise and within 10 dB of the
// other gives an estimate of the offset (its peak, parabolic, less where it should be);
// an estimate more than a bin and a half from the offset followed is something else
// (another station) and is left out. The offset moves a tenth of the way toward the
// mean of the estimates, within the capture range. When neither tone has stood 9 dB over
// the noise for 0.6 s, the carrier has ended and the caller is released. Nothing here
// fails.
#pragma once

#include <cstddef>

#include "rtty/modem_options.h"
#include "rtty/spectrum.h"

namespace vok::rtty {

class Tracking {
 public:
  Tracking(const ModemOptions& options, double captureHz);

  struct Step {
    bool released;  // the carrier has ended
    double offset;  // the offset followed, when not released
  };
  // The offset after this spectrum, for a caller followed at `offset`.
  Step follow(const Spectrum& spectrum, double offset);
  // A caller newly locked on to: its carrier is present.
  void start() { absent_ = 0; }

 private:
  ModemOptions options_;
  double capture_;
  std::size_t absent_ = 0;  // spectra since a tone last stood out
};

}  // namespace vok::rtty
