// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY receiver: AFSK samples in, ITA2 codes out.
//
// How it works:
//   - Filters: four sliding one-bit-long correlators (a matched filter for a tone
//     keyed at the baud rate): on the mark tone, on the space tone, and on two
//     reference tones outside the signal, 2 x shift (at most 400 Hz) below the lower
//     tone and above the higher one. Their magnitudes are the tone amplitudes seen over
//     the last bit time. retune() moves all four by an offset (a caller off frequency).
//   - Decision, made for a signal whose tones fade apart: each tone has an envelope
//     (its peaks: a rise within an eighth of a bit, a decay over three bits, so that
//     it follows a fade, slowed to eight bits while the decision is sure the other tone
//     is sent, so that a run of the other tone's bits leaves it where it was) and a
//     floor (what its filter gives while the other tone is sent: the noise and the
//     other tone's leak, a slow mean over the samples the decision gives to the other
//     tone, so that a tone held long does not raise its own floor) of its own. Each
//     tone's amplitude over its floor is weighed by how far its envelope stands over
//     its floor, and the decision is mark less space less half the difference of the
//     squared heights (the best decision for two tones of unequal, known strength). A
//     tone faded into its floor weighs nothing, so a signal copies on either tone
//     alone; equal tones give mark less space. Where that weighing gains nothing it
//     only adds the noise of the envelopes: for tones within 6 dB of each other, and in
//     deep noise (the stronger envelope less than 15 dB over the noise in the filters),
//     the decision is plain mark less space, and it goes over to the weighing across
//     the next 10 dB of each.
//     The decision is scaled to about +1 on mark and -1 on space.
//   - Start-bit synchronisation: the decisions of the last dozen bit times are kept.
//     A change of the decision from mark to space, searched for in that history, is
//     the rise of a start bit through the filter: the start bit's reading (where the
//     filter's window lies exactly over it) is half a bit later, and the other bits'
//     one bit apart; of the timings within a bit of the change, the one whose readings
//     are most decided is taken, each reading weighed by the tones' height over the
//     noise where it was taken (a reading in a fade, however far it swings, counts
//     little). The timing is then corrected early-late: where the decision
//     changes between two bits, the reading that straddles both should be even, and
//     how far it leans toward the second says how late the timing is. A character that
//     comes straight after the last one's stop bits, as a machine sends them, is timed
//     from the run (the last one's timing, corrected a tenth of the way toward its own),
//     which holds the timing in deep noise, unless its own timing reads far more
//     decidedly (the run was timed wrong); where no change comes at all at the time
//     such a character is due, it is read there all the same. A start bit that does
//     not read as space, or a stop bit that does not read as mark, is no character,
//     and the search goes on from just after the change, so a false start in the noise
//     never hides a true one; but a character timed from the run needs only its start
//     bit (its stop bit read as space is a bit lost in the noise). The first character
//     of a carrier must also show its start bit on the space tone, over the noise,
//     and read it at least half as surely space as any space bit of its own: a carrier
//     that comes up in a fade reads space where its idle mark fades out, and the true
//     start bit a bit or two later would read as a data bit.
//   - Squelch, whatever the balance of the tones: the carrier is open while the
//     stronger tone's power, averaged over about four bits, is at least `squelch` times
//     the noise power in the filters: the one setNoise() gives (the receiver's, from
//     the median of the band's spectrum, which neither another station nor a receiver
//     filter's edge beside a reference moves), or else that the reference filters see
//     (the quieter of the two, slow averages). A start bit is framed
//     only where the carrier was open, and a character counts only when the mean power
//     of the stronger tone over its seven bits is at least `squelch` times the noise:
//     neither a character that begins in the noise before a carrier nor one framed from
//     the noise after it prints.
//   - carrier(): whether the carrier is open now.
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
  // learns the tones' levels afresh.
  void reset();

  // Listens offsetHz from the configured tones from the next sample on.
  void retune(double offsetHz);

  // The noise power its filters see, from a spectrum of the band (0: the reference
  // filters' own, the default).
  void setNoise(double power) { givenNoise_ = power; }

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
  // The two tones' amplitudes and the decision at sample `at`, which must be in the
  // history.
  double markAt(std::uint64_t at) const { return markHistory_[at % history_]; }
  double spaceAt(std::uint64_t at) const { return spaceHistory_[at % history_]; }
  bool markAtSample(std::uint64_t at) const { return decisionHistory_[at % history_] >= 0; }
  // The decision for amplitudes mark and space at the tones' present levels.
  double decide(double mark, double space) const;

  void onSample(double mark, double space, double refLow, double refHigh);
  // Reads the character whose start the change at `change` suggests; false when none.
  bool readCharacter(std::uint64_t change);
  bool acceptCharacter(double first, const double* marks, const double* spaces);
  // The seven readings of a character whose start bit's window ends at `first`.
  void readAt(double first, double* marks, double* spaces) const;
  // Whether the readings of a character timed at `first` frame it: a start bit of
  // space and a stop bit of mark, or for one timed from the run (onTime), the start bit;
  // the first character of a carrier, a start bit heard as such.
  bool framed(double first, bool onTime) const;
  // The decision at exact sample time `at`.
  double decisionAt(double at) const;
  // How decided the seven readings of a character timed at `first` are, each weighed
  // by the signal over the noise at it.
  double decidedness(double first) const;
  // The start reading, within a bit after `change`, whose readings are most decided.
  double bestTiming(std::uint64_t change) const;

  ModemOptions options_;
  double squelch_;
  Bin bins_[4];         // mark, space, lower reference, upper reference
  std::size_t length_;  // samples in a bit window
  std::size_t at_ = 0;  // ring position
  std::uint64_t sample_ = 0;
  double tones_[4];                      // Hz of the four filters, as configured
  double noiseLow_ = 0, noiseHigh_ = 0;  // average power of each reference filter
  double noise_ = 0;                     // the quieter of the two, or the given noise
  double givenNoise_ = 0;
  double offset_ = 0;  // Hz, of the tuning
  // The tones' envelopes and floors (amplitudes).
  double markPeak_ = 0, markFloor_ = 0, spacePeak_ = 0, spaceFloor_ = 0;
  double attack_, decay_, hold_;  // per sample, of the envelopes
  double floorWeight_;            // per sample, of the floors
  std::size_t history_;           // samples kept of the amplitudes and decisions
  std::vector<double> markHistory_, spaceHistory_, decisionHistory_;
  std::vector<double> weightHistory_;  // the tones' mean height squared over the noise
  std::vector<std::uint8_t> carrierHistory_;
  std::uint64_t cursor_ = 1;  // the next sample searched for a change to space
  std::uint64_t change_ = 0;  // the change being read, when reading_
  bool reading_ = false;
  double lastFirst_ = 0;      // the last character's start reading (exact sample time)
  bool followsLast_ = false;  // lastFirst_ is meaningful
  double carrierRatio_ = 0;
  bool carrierOpen_ = false;
  bool heardOnCarrier_ = false;  // a character was framed since the carrier opened
  std::uint64_t squelched_ = 0;
  std::vector<std::uint8_t>* out_ = nullptr;
};

}  // namespace vok::rtty
