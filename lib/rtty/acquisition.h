// SPDX-License-Identifier: GPL-3.0-or-later
// The search for a caller off the configured frequency, spectrum by spectrum.
//
// How it works: every offset within the capture range (half a bin apart) where both
// tones of the pair (mark and space, the configured shift apart) stand as peaks (over
// the spectrum either side, about half a baud away, so not the skirt of a strong tone
// beside them), the stronger within 10 dB of the strongest thing in the band, is scored
// by the weaker of the two over the noise, 3 dB less for each capture range away from
// the configured tones. A pair 10 dB over the noise at the same place (within a bin and
// a half) in two spectra running is a caller: search() gives its offset, refined from
// the two peaks, each where its tone should be. Nothing here fails.
#pragma once

#include <optional>

#include "rtty/modem_options.h"
#include "rtty/spectrum.h"

namespace vok::rtty {

class Acquisition {
 public:
  Acquisition(const ModemOptions& options, double captureHz);

  // The caller's offset from the configured tones when this spectrum confirms one.
  std::optional<double> search(const Spectrum& spectrum);
  // Forgets a pair seen in the last spectrum.
  void reset() { candidate_ = false; }
  // How likely a caller is at offset `off` in this spectrum (0: no pair there), and the
  // best the last search() found.
  double score(const Spectrum& spectrum, double off) const;
  double best() const { return best_; }

 private:
  double score(const Spectrum& spectrum, double off, double strongest) const;
  bool isPeak(const Spectrum& spectrum, double hz) const;

  ModemOptions options_;
  double capture_;
  bool candidate_ = false;  // a pair was seen in the last spectrum
  double candidateOffset_ = 0;
  double best_ = 0;
};

}  // namespace vok::rtty
