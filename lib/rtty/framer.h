// SPDX-License-Identifier: GPL-3.0-or-later
// The framer: whether the readings at a character's timing are a character, and its code.
//
// How it works: a start bit that does not read as space, or a stop bit that does not read
// as mark, is no character; but a character timed from the run needs only a start bit
// that does not read surely mark (its stop bit read as space, or its start bit read
// weakly mark, is a bit lost in the noise, not a false start: the run says where the
// character is; a sure mark there is a sender that has stopped keying). Every
// character's stop bit comes while the squelch holds the carrier. The first character of
// a carrier must also show its start bit on the space tone, over the noise, after a mark
// at least half as strong as its own marks, every bit read surely and none less surely
// space than half the start bit: a carrier that comes up in a fade reads space where its
// idle mark fades out, one that comes up abruptly splashes on the space tone, and the
// true start bit a bit or two later would read as a data bit. A first character whose
// only fault is the weak mark before it is held, not dropped: the same fade comes as
// often between a carrier's first characters as before them, and such a character is
// given after all (takeHeld(), with the next) where a sure character follows it a
// character's length later (1 to 2 stop bits), as the caller's keying runs (a false start
// in a fade falls anywhere), and read again where that run puts it unless its own timing
// reads far more decidedly. Then the squelch: a start bit where the carrier was open, and
// a mean power of the stronger tone over the seven bits at least the squelch's ratio
// times the noise, so that neither a character that begins in the noise before a carrier
// nor one framed from the noise after it prints. Once a carrier's first four characters
// have shown its level (a running mean of its characters' power), a character a quarter
// as strong needs only half the ratio, where the carrier detector holds the carrier: in
// deep noise a weak carrier's characters scatter about the ratio, and the noise after a
// carrier that stood well out still needs the whole of it. The code is the five data
// bits, the first the lowest. Each bit (the start and stop bits too) is read as the mean
// decision over the middle third of its time, where the filters' one-bit window still
// lies mostly over it, not from the one sample at its centre: in deep noise the
// readings' noise averages out over it, and a timing a little off costs less.
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rtty/bit_history.h"
#include "rtty/modem_options.h"

namespace vok::rtty {

class Framer {
 public:
  // squelch: the power over the noise a character must have.
  Framer(const ModemOptions& options, double squelch);

  struct Character {
    std::uint8_t code;
    double power;  // the stronger tone's, the mean over its seven readings
    bool first;    // the first of its carrier
  };
  // The character timed at `first` (onTime: from the run), with `noise` the noise power
  // in the filters; none when it does not frame or the squelch turns it away.
  std::optional<Character> frame(double first, bool onTime, const BitHistory& history,
                                 double noise);
  // The carrier's doubtful first characters that the one frame() last gave confirmed,
  // the earliest first (and the carrier's first); taking them empties the list.
  std::vector<Character> takeHeld();
  // The carrier closed: the next character is a carrier's first.
  void carrierLost() {
    heardOnCarrier_ = false;
    characters_ = 0;
    held_.clear();
  }
  // Characters that framed but the squelch turned away.
  std::uint64_t squelched() const { return squelched_; }

 private:
  enum class Framing { none, character, doubtfulFirst };
  Framing framed(double first, bool onTime, const BitHistory& history, double noise) const;
  // The held characters in a run that ends at a character at `first`.
  void confirmHeld(double first, const BitHistory& history);
  // The five data bits of a character timed at `first`.
  std::uint8_t codeAt(double first, const BitHistory& history) const;

  double bit_;     // samples a bit
  double period_;  // bits from one start to the next, as configured
  double squelch_;
  bool heardOnCarrier_ = false;  // a character was framed since the carrier opened
  struct Held {
    double first;
    Character character;
  };
  std::vector<Held> held_;            // doubtful first characters of the carrier, the latest last
  std::vector<Character> confirmed_;  // by the last character given
  double level_ = 0;                  // the power of the carrier's characters, a running mean
  int characters_ = 0;                // framed on this carrier, when heardOnCarrier_
  std::uint64_t squelched_ = 0;
};

}  // namespace vok::rtty
