// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/start_timing.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kTimingGain = 0.1;    // of a following character's own timing in its reading
constexpr double kRetimeMargin = 1.3;  // how much more decided a change's own timing must read
constexpr double kLateBits = 0.75;     // how late a following character's change may come
constexpr double kShortest = 6.8;      // bits from one start to the next, in a run: 1 stop bit
constexpr double kLongest = 8.2;       // and 2
constexpr double kOtherStops = 0.25;   // bits off the period: a sender keying other stop bits
constexpr double kAgree = 0.2;         // bits two such intervals agree within
constexpr double kLateChange = 0.45;   // bits late a change may come, before the period shows
}  // namespace

StartTiming::StartTiming(const ModemOptions& options)
    : bit_(options.samplesPerBit()),
      configured_((6 + options.stopBits) * bit_),
      period_(configured_) {}

void StartTiming::carrierLost() {
  period_ = configured_;
  confirmed_ = false;
  offPeriod_ = 0;
}

void StartTiming::restart(std::uint64_t from) {
  carrierLost();
  cursor_ = from;
  reading_ = false;
  followsLast_ = false;
}

void StartTiming::framed(const Timing& timing) {
  // The sender's own character period, from the characters timed by their own start
  // bits. One whose interval from the last is within a quarter of a bit of the period
  // confirms it. A run keyed with other stop bits than the configured (1 or 2 where 1.5
  // is set) shows itself in two characters running each more than a quarter of a bit off
  // it, and agreeing: the period is then theirs (one such interval is as likely the
  // noise).
  const double first = timing.first;
  const double interval = first - lastFirst_;
  const bool inRun = followsLast_ && interval >= kShortest * bit_ && interval <= kLongest * bit_;
  if (inRun && !timing.onTime && std::abs(interval - period_) > kOtherStops * bit_) {
    if (offPeriod_ > 0 && std::abs(interval - offPeriod_) <= kAgree * bit_) {
      period_ = (interval + offPeriod_) / 2;
      confirmed_ = true;
      offPeriod_ = 0;
    } else {
      offPeriod_ = interval;
    }
  } else {
    offPeriod_ = 0;
    if (inRun) confirmed_ = true;
  }
  lastFirst_ = first;
  followsLast_ = true;
  // Go on searching from the end of the first stop bit: a sender keyed for fewer stop
  // bits than this receiver (1 where 1.5 is set) starts its next character there.
  cursor_ = static_cast<std::uint64_t>(std::llround(first + 6 * bit_));
}

void StartTiming::missed() {
  followsLast_ = false;
  cursor_ = change_ + 1;
}

std::optional<StartTiming::Timing> StartTiming::next(std::uint64_t now, const BitHistory& history) {
  if (!reading_) {
    // Keep the search within the history.
    const std::uint64_t oldest = now + 1 > history.size() ? now + 1 - history.size() : 1;
    if (cursor_ < oldest) cursor_ = oldest;
    // The change a following character makes, half a bit into its start bit.
    const double dueChange = lastFirst_ + period_ - bit_ / 2;
    if (followsLast_) {
      // In a run, the next change lies between the end of the last one's first stop bit
      // and a little past where it is due: the whole span is heard before one is chosen,
      // and the strongest change in it taken, so that the noise dipping toward space early
      // in a stop bit does not stand for the start bit after it. The run's expected time
      // is weighed in as a change of its own: one that swings less than the decision does
      // across the time due is not taken, and the character is read where it was due (its
      // start bit may have been lost in the noise); its framing and the squelch decide.
      // A sender keyed for half a stop bit more than this receiver makes its change half a
      // bit late: the span goes a little past that, so a change a few samples later there
      // still times the character.
      const double spanEnd = dueChange + kLateBits * bit_;
      const auto last = static_cast<std::uint64_t>(std::ceil(spanEnd)) - 1;
      // The strength of a change is read half a bit on either side of it.
      if (static_cast<double>(now) < static_cast<double>(last) + bit_ / 2 + 1) return std::nullopt;
      change_ = static_cast<std::uint64_t>(std::llround(dueChange));
      double strongest = changeStrength(change_, history);
      for (std::uint64_t at = cursor_; at <= last; ++at) {
        if (!history.markAt(at - 1) || history.markAt(at)) continue;
        const double strength = changeStrength(at, history);
        if (strength > strongest) {
          strongest = strength;
          change_ = at;
        }
      }
      cursor_ = last + 1;
      reading_ = true;
    }
    while (!reading_ && cursor_ <= now) {
      const std::uint64_t at = cursor_++;
      if (history.markAt(at - 1) && !history.markAt(at)) {
        reading_ = true;
        change_ = at;
      }
    }
    if (!reading_) return std::nullopt;
  }
  // The latest start considered reads its stop bit 6.5 bits after the change, and the
  // timing's correction may move it half a bit later.
  if (static_cast<double>(now) < static_cast<double>(change_) + 7.5 * bit_ + 1) return std::nullopt;
  reading_ = false;
  return timeCharacter(now, history);
}

StartTiming::Timing StartTiming::timeCharacter(std::uint64_t now, const BitHistory& history) const {
  const double bit = bit_;
  const double due = lastFirst_ + period_;
  const double fromChange = static_cast<double>(change_) + bit / 2;
  // A character that follows the last one straight after its stop bits, as a machine
  // sends them, is timed from the run of characters before it; any other from its own.
  // The run's timing holds unless the change's own reads far more decidedly (the run
  // was timed wrong, say, from a start bit rising out of silence).
  // Until a carrier's run has shown its period, only a change close to where the
  // configured one puts it: a sender keying other stop bits comes half a bit off it,
  // early for 1 stop bit, late for 2. A change to space may come later than a clean
  // edge puts it, though, at a carrier's start: the decision has heard little of the
  // space tone yet (a start bit or two) and leans toward the mark, so it crosses late,
  // by up to nearly half a bit where the space tone is faded too. Such a change is
  // taken as due, short of the half bit of a sender keying 2 stop bits, whose readings
  // are then told apart by how decided they are.
  const double early = confirmed_ ? bit / 2 : bit / 4;
  const double late = confirmed_ ? bit / 2 : kLateChange * bit;
  const bool onTime =
      followsLast_ && fromChange - due >= -early && fromChange - due <= late &&
      history.decidedness(fromChange, bit_) <= kRetimeMargin * history.decidedness(due, bit_);
  double first = onTime ? due : bestTiming(change_, history);
  // Early-late timing: where the decision changes between two bits, the reading half
  // a bit after the first of them straddles both and should be even; how far it leans
  // toward the second says how late the reading is.
  const double swing = 1;  // the decision's scale
  {
    double lateness = 0;
    int edges = 0;
    double before = history.decisionAt(first - bit);  // the stop bit before: mark
    for (int k = 0; k < 7; ++k) {
      const double here = history.decisionAt(first + k * bit);
      if ((before >= 0) != (here >= 0)) {
        const double straddle = history.decisionAt(first + (k - 0.5) * bit);
        const double lean = std::clamp(straddle / (2 * swing), -0.5, 0.5);
        lateness += here >= 0 ? lean : -lean;
        ++edges;
      }
      before = here;
    }
    if (edges > 0) first -= (onTime ? kTimingGain : 0.5) * bit * lateness / edges;
  }
  // Never a reading of what has not been heard yet (the history there is from a
  // history's length ago).
  first = std::min(first, static_cast<double>(now) - 6 * bit - 1);
  return {first, onTime};
}

double StartTiming::changeStrength(std::uint64_t at, const BitHistory& history) const {
  // A start bit's rise swings the decision from the mark of the stop bit, half a bit
  // before the change, to the space of the start bit half a bit after it; each side
  // counts by the signal over the noise where it is read.
  const auto& before = history.near(static_cast<double>(at) - bit_ / 2);
  const auto& after = history.near(static_cast<double>(at) + bit_ / 2);
  return before.decision * before.weight - after.decision * after.weight;
}

double StartTiming::bestTiming(std::uint64_t change, const BitHistory& history) const {
  // Start readings from the change itself to a bit after it (half a bit on either side
  // of where a clean edge puts it); the most decided wins.
  constexpr int kSteps = 16;
  double best = static_cast<double>(change) + bit_ / 2;
  double bestScore = -1;
  for (int step = 0; step <= kSteps; ++step) {
    const double first = static_cast<double>(change) + step * bit_ / kSteps;
    const double score = history.decidedness(first, bit_);
    if (score > bestScore) {
      bestScore = score;
      best = first;
    }
  }
  return best;
}

}  // namespace vok::rtty
