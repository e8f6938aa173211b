// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/framer.h"

#include <algorithm>
#include <cmath>

namespace vok::rtty {

namespace {
constexpr double kStartShare = 2;  // a space bit this much surer than the start bit
}  // namespace

Framer::Framer(const ModemOptions& options, double squelch)
    : bit_(options.samplesPerBit()), squelch_(squelch) {}

bool Framer::framed(double first, bool onTime, const BitHistory& history, double noise) const {
  const double start = history.decisionAt(first);
  if (start >= 0) return false;
  if (onTime) return true;
  if (history.decisionAt(first + 6 * bit_) < 0) return false;
  if (heardOnCarrier_) return true;
  // The first character of a carrier, before the receiver knows its space tone: a
  // carrier often comes up in a fade, and where its mark fades out in the idle mark
  // before the first start bit, a decision on the mark alone reads space. A start bit
  // is heard on the space tone, and reads as surely space as the character's own
  // space bits; one that reads far less surely than one of them is no start bit but
  // the fade before it, and the true start bit is that space bit.
  const double space = history.near(first).space;
  if (space * space < squelch_ * (noise + 1e-12)) return false;
  for (int k = 1; k <= 5; ++k) {
    if (history.decisionAt(first + k * bit_) < kStartShare * start) return false;
  }
  return true;
}

std::optional<std::uint8_t> Framer::frame(double first, bool onTime, const BitHistory& history,
                                          double noise) {
  if (!framed(first, onTime, history, noise)) return std::nullopt;
  double power = 0;
  for (int i = 0; i < 7; ++i) {
    const BitHistory::Entry& e = history.near(first + i * bit_);
    const double strong = std::max(e.mark, e.space);
    power += strong * strong;
  }
  power /= 7;
  // A start bit where the carrier was open, and enough power over the noise in the
  // whole character: one that begins in the noise before a carrier, or is framed from
  // the noise after it, is none.
  if (!history.near(first).carrier || power < squelch_ * (noise + 1e-12)) {
    ++squelched_;
    return std::nullopt;
  }
  std::uint8_t code = 0;
  for (int i = 1; i <= 5; ++i) {
    if (history.decisionAt(first + i * bit_) >= 0)
      code = static_cast<std::uint8_t>(code | (1 << (i - 1)));
  }
  heardOnCarrier_ = true;
  return code;
}

}  // namespace vok::rtty
