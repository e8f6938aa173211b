// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/framer.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kStartShare = 2;      // a space bit this much surer than the start bit
constexpr double kMarkShare = 0.5;     // the mark before a carrier's first start bit, of its own
constexpr double kSureFirst = 0.3;     // how sure (of +-1) each bit of a carrier's first is
constexpr double kShortest = 6.8;      // bits from one start to the next, in a run: 1 stop bit
constexpr double kLongest = 8.2;       // and 2
constexpr std::size_t kMostHeld = 4;   // doubtful first characters held at once
constexpr double kRetimeMargin = 1.3;  // how much more decided its own timing must read

constexpr double kUnsureStart = 0.5;  // of a sure mark (+1), a start bit in a run reads under
constexpr double kOfCarrier = 0.25;   // of the carrier's level, a weak carrier's character's power
constexpr double kLevelWeight = 0.125;  // of a character's power in the carrier's level
constexpr double kReading = 1.0 / 6;    // bits either side of a bit's centre: its middle third
constexpr int kSettled = 4;             // characters of a carrier that make its level
}  // namespace

Framer::Framer(const ModemOptions& options, double squelch)
    : bit_(options.samplesPerBit()), period_(6 + options.stopBits), squelch_(squelch) {}

Framer::Framing Framer::framed(double first, bool onTime, const BitHistory& history,
                               double noise) const {
  // A character timed from the run before it needs only its start bit: its stop bit
  // read as space is a bit lost in the noise, not a false start (the run says where
  // the character is), and dropping it would lose the character and the run's timing.
  // For the same reason its start bit may read mark, but not surely: where a character
  // is due, a start bit read weakly mark is a bit lost in the noise; a sure mark is a
  // sender that has stopped keying.
  const double start = history.decisionOver(first, kReading * bit_);
  if (onTime) return start < kUnsureStart ? Framing::character : Framing::none;
  if (start >= 0) return Framing::none;
  const BitHistory::Entry& stop = history.near(first + 6 * bit_);
  if (history.decisionOver(first + 6 * bit_, kReading * bit_) < 0) return Framing::none;
  if (heardOnCarrier_) return Framing::character;
  // The first character of a carrier, before the receiver knows its tones: a carrier
  // often comes up in a fade, and where its mark fades out in the idle mark before
  // the first start bit, a decision on the mark alone reads space; where the carrier
  // comes up abruptly, its first moments splash on the space tone. A start bit is
  // heard on the space tone, and reads as surely space as the character's own space
  // bits, after a mark as strong as its own: one that reads far less surely, or
  // follows a far weaker mark, is no start bit but the fade or the carrier's rise
  // before it. But a fade as deep comes as often just after a carrier's first
  // character: one after a far weaker mark is held, doubtful, and given only where a
  // sure character follows it a character's length later (confirmHeld()), as the
  // caller keys them: a fade's false start is not timed to the caller's keying.
  const double space = history.near(first).space;
  if (space * space < squelch_ * (noise + 1e-12)) return Framing::none;
  double strongestMark = stop.mark;
  for (int k = 1; k <= 5; ++k) {
    const BitHistory::Entry& e = history.near(first + k * bit_);
    if (e.decision < kStartShare * start || std::abs(e.decision) < kSureFirst) return Framing::none;
    if (e.decision >= 0) strongestMark = std::max(strongestMark, e.mark);
  }
  return history.near(first - bit_).mark >= kMarkShare * strongestMark ? Framing::character
                                                                       : Framing::doubtfulFirst;
}

std::optional<Framer::Character> Framer::frame(double first, bool onTime, const BitHistory& history,
                                               double noise) {
  confirmed_.clear();
  const Framing framing = framed(first, onTime, history, noise);
  if (framing == Framing::none) return std::nullopt;
  double power = 0;
  for (int i = 0; i < 7; ++i) {
    const BitHistory::Entry& e = history.near(first + i * bit_);
    const double strong = std::max(e.mark, e.space);
    power += strong * strong;
  }
  power /= 7;
  // A start bit where the carrier was open, its stop bit while the squelch still holds
  // it, and enough power over the noise in the whole character: one that begins in the
  // noise before a carrier, or is framed from the noise after it, is none. Enough is the
  // squelch's ratio; once a carrier's first characters have shown its level, as little
  // as half of it (where the carrier detector holds the carrier) for a character at
  // least a quarter as strong as that level: in deep noise a weak carrier's characters
  // scatter about the ratio and a third of them were lost, while the noise after a
  // carrier that stood well out still needs the whole ratio.
  const double ratio =
      heardOnCarrier_ && characters_ >= kSettled
          ? std::clamp(kOfCarrier * level_ / (noise + 1e-12), squelch_ / 2, squelch_)
          : squelch_;
  if (!history.near(first).carrier || !history.near(first + 6 * bit_).carrier ||
      power < ratio * (noise + 1e-12)) {
    ++squelched_;
    return std::nullopt;
  }
  const std::uint8_t code = codeAt(first, history);
  if (framing == Framing::doubtfulFirst) {
    // Held until a sure character follows it in a run, or forgotten once none can.
    std::erase_if(held_, [&](const Held& h) { return first - h.first > 2 * kLongest * bit_; });
    if (held_.size() == kMostHeld) held_.erase(held_.begin());
    held_.push_back({first, Character{code, power, true}});
    return std::nullopt;
  }
  if (!heardOnCarrier_) confirmHeld(first, history);
  held_.clear();
  const bool newCarrier = !heardOnCarrier_;
  const bool carriersFirst = newCarrier && confirmed_.empty();
  heardOnCarrier_ = true;
  if (newCarrier) {
    level_ = power;
    characters_ = static_cast<int>(confirmed_.size());
  } else {
    level_ += kLevelWeight * (power - level_);
  }
  ++characters_;
  return Character{code, power, carriersFirst};
}

void Framer::confirmHeld(double first, const BitHistory& history) {
  // Back from the sure character, each held one a character's length (1 to 2 stop
  // bits) before the last found: the one nearest the configured length where two would
  // do. The earliest is the carrier's first. Each is read again where the run puts it
  // (a start bit timed by its own change in a fade is often late: the decision leans
  // toward the tone it has heard more of), unless its own timing reads far more
  // decidedly, as the start timing weighs a character in a run.
  double next = first;
  for (;;) {
    const Held* best = nullptr;
    for (const Held& h : held_) {
      const double bits = (next - h.first) / bit_;
      if (bits < kShortest || bits > kLongest) continue;
      if (!best || std::abs(bits - period_) < std::abs((next - best->first) / bit_ - period_))
        best = &h;
    }
    if (!best) break;
    Character c = best->character;
    double at = best->first;
    const double run = next - period_ * bit_;
    if (history.decisionOver(run, kReading * bit_) < 0 &&
        history.decidedness(at, bit_) <= kRetimeMargin * history.decidedness(run, bit_)) {
      c.code = codeAt(run, history);
      at = run;
    }
    confirmed_.insert(confirmed_.begin(), c);
    next = at;
  }
  for (Character& c : confirmed_) c.first = &c == &confirmed_.front();
}

std::uint8_t Framer::codeAt(double first, const BitHistory& history) const {
  std::uint8_t code = 0;
  for (int i = 1; i <= 5; ++i) {
    if (history.decisionOver(first + i * bit_, kReading * bit_) >= 0)
      code = static_cast<std::uint8_t>(code | (1 << (i - 1)));
  }
  return code;
}

std::vector<Framer::Character> Framer::takeHeld() {
  std::vector<Character> out;
  out.swap(confirmed_);
  return out;
}

}  // namespace vok::rtty
