// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY receiver's demodulator: AFSK samples in, ITA2 codes out.
//
// A chain of stages, one sample at a time:
//   ToneFilters (tone_filters.h): one-bit correlators on the two tones and on two
//     references beside them; the tones' amplitudes and the references' powers.
//   ToneDecision (tone_decision.h): the tones' envelopes and floors, and the decision
//     mark or space, weighed for tones that fade apart, with what it is worth.
//   Squelch (squelch.h): the noise in the filters and the carrier detector.
//   BitHistory (bit_history.h): the last few characters' bit times of all of that.
//   StartTiming (start_timing.h): the start bit found, and where each bit is read.
//   Framer (framer.h): start and stop bits, the squelch on the whole character, the
//     code.
// A character is read once its stop bit is in the history, about seven and a half bits
// after its start; a start bit is framed only where the carrier was open. A carrier's
// first character comes after a LTRS of the demodulator's own (but for a FIGS): every
// carrier begins in the letters case, whether its own LTRS was heard or not. A doubtful
// first character that the framer held comes out with the sure one that confirms it.
//
// Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtty/bit_history.h"
#include "rtty/framer.h"
#include "rtty/modem_options.h"
#include "rtty/squelch.h"
#include "rtty/start_timing.h"
#include "rtty/tone_decision.h"
#include "rtty/tone_filters.h"

namespace vok::rtty {

class Demodulator {
 public:
  explicit Demodulator(const ModemOptions& options, double squelch = 6.0);

  // Takes n samples (in [-1, 1]); every code completed among them is appended.
  void feed(const float* samples, std::size_t n, std::vector<std::uint8_t>& codes);

  // Whether a carrier is being heard now.
  bool carrier() const { return squelch_.open(); }

  // Forgets the signal (after the receiver was muted): hunts for a start bit and
  // learns the tones' levels afresh.
  void reset();

  // Listens offsetHz from the configured tones from the next sample on.
  void retune(double offsetHz);

  // The noise power its filters see, from a spectrum of the band (0: the reference
  // filters' own, the default).
  void setNoise(double power) { squelch_.setNoise(power); }

  // Characters that framed but the squelch turned away, for the benchmark.
  std::uint64_t squelched() const { return framer_.squelched(); }

 private:
  // Forgets the signal heard and searches for a start bit from sample `from` on.
  void forget(std::uint64_t from);

  double baud_;
  ToneFilters filters_;
  ToneDecision decision_;
  Squelch squelch_;
  BitHistory history_;
  StartTiming timing_;
  Framer framer_;
  std::uint64_t sample_ = 0;
  double offset_ = 0;  // Hz, of the tuning
};

}  // namespace vok::rtty
