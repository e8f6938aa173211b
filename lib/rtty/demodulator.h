// The RTTY receiver: AFSK samples in, ITA2 codes out.
//
// How it works:
//   - Filters: four sliding one-bit-long correlators (a matched filter for a tone
//     keyed at the baud rate): on the mark tone, on the space tone, and on two
//     reference tones outside the signal, 2 x shift (at most 400 Hz) below the lower
//     tone and above the higher one. Their magnitudes are the tone amplitudes seen over
//     the last bit time.
//   - Decision: mark minus space, less the automatic threshold: half the difference of
//     the mark and space levels (slow averages of the mark amplitude in mark bits and
//     the space amplitude in space bits), so a signal whose two tones arrive unequally
//     (selective fading, a tilted audio chain) still slices in the middle.
//   - Start-bit synchronisation: the filters' outputs of the last dozen bit times are
//     kept. A change of the decision from mark to space, searched for in that history,
//     is the rise of a start bit through the filter: the start bit's reading (where
//     the filter's window lies exactly over it) is half a bit later, and the other
//     bits' one bit apart. The timing is then corrected early-late: where the decision
//     changes between two bits, the reading that straddles both should be even, and
//     how far it leans toward the second says how late the timing is. A character that
//     comes straight after the last one's stop bits, as a machine sends them, is timed
//     from the run (the last one's timing, corrected a tenth of the way toward its own),
//     which holds the timing in deep noise, unless its own timing reads far more
//     decidedly (the run was timed wrong); where no change comes at all at the time
//     such a character is due, it is read there all the same. A start bit that does
//     not read as space, or a stop bit that does not read as mark, is no character,
//     and the search goes on from just after the change, so a false start in the noise
//     never hides a true one.
//   - Squelch: a character counts only when the mean power of the stronger tone over
//     its seven bits is at least `squelch` times the noise power the reference filters
//     see (a slow average), and no bit's is below an eighth of that mean (so a
//     character that begins in the noise before a carrier, or ends after it, is none).
//     Noise alone gives the two tones no more than the references,
//     so it gives no text.
//   - carrier(): a fast average of the same ratio, for telling when the far station is
//     on the air.
//
// Nothing here fails.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtty/modem_options.h"

namespace vok::rtty {

class Demodulator {
 public:
  explicit Demodulator(const ModemOptions& options, double squelch = 6.0);

  // Takes n samples (in [-1, 1]); every code completed among them is appended.
  void feed(const float* samples, std::size_t n, std::vector<std::uint8_t>& codes);

  // Whether a carrier is being heard now.
  bool carrier() const { return carrierOpen_; }

  // Forgets the signal (after the receiver was muted): hunts for a start bit and
  // learns the threshold afresh.
  void reset();

  // Characters that framed but the squelch turned away, for the benchmark.
  std::uint64_t squelched() const { return squelched_; }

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
  // The two tones' amplitudes at sample `at`, which must be in the history.
  double markAt(std::uint64_t at) const { return markHistory_[at % history_]; }
  double spaceAt(std::uint64_t at) const { return spaceHistory_[at % history_]; }
  double threshold() const { return levelsKnown_ ? (markLevel_ - spaceLevel_) / 2 : 0; }
  bool markAtSample(std::uint64_t at) const { return markAt(at) - spaceAt(at) >= threshold(); }

  void onSample(double mark, double space, double ref);
  // Reads the character whose start the change at `change` suggests; false when none.
  bool readCharacter(std::uint64_t change);
  bool acceptCharacter(const double* marks, const double* spaces);
  // The seven readings of a character whose start bit's window ends at `first`.
  void readAt(double first, double* marks, double* spaces) const;
  bool framed(const double* marks, const double* spaces) const;
  // Mark less space less the threshold, at exact sample time `at`.
  double decisionAt(double at) const;
  // How decided the seven readings of a character timed at `first` are.
  double decidedness(double first) const;
  // The start reading, within a bit after `change`, whose readings are most decided.
  double bestTiming(std::uint64_t change) const;

  ModemOptions options_;
  double squelch_;
  Bin bins_[4];         // mark, space, lower reference, upper reference
  std::size_t length_;  // samples in a bit window
  std::size_t at_ = 0;  // ring position
  std::uint64_t sample_ = 0;
  double noise_ = 0;  // average power of a reference filter
  double markLevel_ = 0, spaceLevel_ = 0;
  bool levelsKnown_ = false;
  std::size_t history_;  // samples kept of the two tones' amplitudes
  std::vector<double> markHistory_, spaceHistory_;
  std::uint64_t cursor_ = 1;  // the next sample searched for a change to space
  std::uint64_t change_ = 0;  // the change being read, when reading_
  bool reading_ = false;
  double lastFirst_ = 0;      // the last character's start reading (exact sample time)
  bool followsLast_ = false;  // lastFirst_ is meaningful
  double carrierRatio_ = 0;
  bool carrierOpen_ = false;
  std::uint64_t squelched_ = 0;
  std::vector<std::uint8_t>* out_ = nullptr;
};

}  // namespace vok::rtty
