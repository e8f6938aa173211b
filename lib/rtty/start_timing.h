// SPDX-License-Identifier: GPL-3.0-or-later
// Start-bit synchronisation: where each character's bits are to be read.
//
// How it works: a change of the decision from mark to space, searched for in the bit
// history, is the rise of a start bit through the filter: the start bit's reading (where
// the filter's window lies exactly over it) is half a bit later, and the other bits' one
// bit apart; of the timings within a bit of the change, the one whose readings are most
// decided is taken, each reading weighed by the tones' height over the noise where it was
// taken (a reading in a fade, however far it swings, counts little). The timing is then
// corrected early-late: where the decision changes between two bits, the reading that
// straddles both should be even, and how far it leans toward the second says how late the
// timing is. A character that comes straight after the last one's stop bits, as a machine
// sends them, is timed from the run (the last one's timing, corrected a tenth of the way
// toward its own), which holds the timing in deep noise, unless its own timing reads far
// more decidedly (the run was timed wrong). Such a character's change is chosen only once
// the whole span it may come in is heard, from the end of the last one's first stop bit to
// a little past where it is due: the strongest swing from mark to space there, read half a
// bit on either side of the change, is taken, and none that swings less than the decision
// does across the time due, so that the noise dipping toward space early in a stop bit
// does not stand for the start bit after it; where no change swings more, the character
// is read where it is due (its start bit may have been lost in the noise). When it is due
// is the sender's own period: the configured one (6 bits and the stop bits) until two
// characters of a run, timed by their own start bits, agree on another more than a quarter
// of a bit off it (a sender keying 1 or 2 stop bits where 1.5 is set); until a carrier's
// run has shown its period, a character is timed from the run only where its change comes
// within a quarter of a bit before the configured one's, or nearly half a bit after it (at
// a carrier's start the decision has heard little of the space tone and leans toward the
// mark, so a change to space comes late).
//
// next() gives each timing once its last bit is in the history; the caller then says
// whether it framed a character there (framed(): the next is searched for from the end
// of its first stop bit, and may follow it in a run) or not (missed(): the search goes on
// from just after the change, so a false start in the noise never hides a true one).
// Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>

#include "rtty/bit_history.h"
#include "rtty/modem_options.h"

namespace vok::rtty {

class StartTiming {
 public:
  explicit StartTiming(const ModemOptions& options);

  struct Timing {
    double first;  // exact sample time of the start bit's reading
    bool onTime;   // timed from the run of characters before it
  };
  // The next character's timing, heard by sample `now`; none until one is complete.
  std::optional<Timing> next(std::uint64_t now, const BitHistory& history);
  void framed(const Timing& timing);
  void missed();
  // Forgets the run and searches from sample `from` on.
  void restart(std::uint64_t from);
  // The carrier has ended: the next one's period is learnt afresh.
  void carrierLost();

 private:
  Timing timeCharacter(std::uint64_t now, const BitHistory& history) const;
  // How far the decision swings from mark to space across a change at sample `at`.
  double changeStrength(std::uint64_t at, const BitHistory& history) const;
  // The start reading, within a bit after `change`, whose readings are most decided.
  double bestTiming(std::uint64_t change, const BitHistory& history) const;

  double bit_;                // samples a bit
  double configured_;         // samples from one start to the next, as configured
  double period_;             // the same, as the sender keys it
  bool confirmed_ = false;    // the carrier's run has shown its period
  double offPeriod_ = 0;      // the last own-timed interval far off the period, or 0
  std::uint64_t cursor_ = 1;  // the next sample searched for a change to space
  std::uint64_t change_ = 0;  // the change being read, when reading_
  bool reading_ = false;
  double lastFirst_ = 0;      // the last character's start reading (exact sample time)
  bool followsLast_ = false;  // lastFirst_ is meaningful
};

}  // namespace vok::rtty
