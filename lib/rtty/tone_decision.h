// SPDX-License-Identifier: GPL-3.0-or-later
// The tones' levels and the bit decision, made for a signal whose tones fade apart.
//
// How it works: each tone has an envelope (its peaks: a rise within an eighth of a bit,
// a decay over three bits, so that it follows a fade, slowed to eight bits while the
// decision is sure the other tone is sent, so that a run of the other tone's bits leaves
// it where it was) and a floor (what its filter gives while the other tone is sent: the
// noise and the other tone's leak, a slow mean over the samples the decision gives to
// the other tone, so that a tone held long does not raise its own floor) of its own.
// Each tone's amplitude over its floor is weighed by how far its envelope stands over
// its floor, and the decision is mark less space less half the difference of the
// squared heights (the best decision for two tones of unequal, known strength). A tone
// faded into its floor weighs nothing, so a signal copies on either tone alone; equal
// tones give mark less space. Where that weighing gains nothing it only adds the noise
// of the envelopes: for tones within 6 dB of each other, and in deep noise (the stronger
// envelope less than 15 dB over the noise in the filters), the decision is plain mark
// less space, and it goes over to the weighing across the next 10 dB of each.
// The decision is scaled to about +1 on mark and -1 on space.
//
// decide() gives the decision on one sample's amplitudes and how much it is worth (the
// tones' mean height squared over the noise, so that the decision scaled by it goes as
// the log-likelihood of the bit), both from the levels as they stood, then updates the
// levels. Nothing here fails.
#pragma once

#include "rtty/modem_options.h"

namespace vok::rtty {

class ToneDecision {
 public:
  explicit ToneDecision(const ModemOptions& options);

  struct Reading {
    double decision;  // > 0 mark, < 0 space
    double weight;    // the tones' mean height squared over the noise
  };
  // One sample's tone amplitudes, with `noise` the noise power in the filters.
  Reading decide(double mark, double space, double noise);
  // Forgets the levels (a new signal).
  void reset();

 private:
  // The decision for amplitudes mark and space at the tones' present levels.
  double decision(double mark, double space, double noise) const;

  double markPeak_ = 0, markFloor_ = 0, spacePeak_ = 0, spaceFloor_ = 0;  // amplitudes
  double attack_, decay_, hold_;  // per sample, of the envelopes
  double floorWeight_;            // per sample, of the floors
};

}  // namespace vok::rtty
