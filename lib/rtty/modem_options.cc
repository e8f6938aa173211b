// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/modem_options.h"

#include <cstdio>

namespace vok::rtty {
namespace {

// %g drops trailing zeros, so 50 prints as "50" where std::to_string would give "50.000000".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string ModemOptions::check() const {
  if (sampleRate < 8000 || sampleRate > 192000) {
    return "sample rate " + std::to_string(sampleRate) + " Hz: from 8000 to 192000";
  }
  if (baud != 45.45 && baud != 50 && baud != 75) {
    return "baud " + number(baud) + ": 45.45, 50 or 75";
  }
  // Written as "not in range" so that a NaN, which fails every comparison, is refused; the mark,
  // capture range and level tests do the same.
  if (!(shift >= 50 && shift <= 1000)) return "shift " + number(shift) + " Hz: from 50 to 1000";
  if (stopBits != 1 && stopBits != 1.5 && stopBits != 2) {
    return "stop bits " + number(stopBits) + ": 1, 1.5 or 2";
  }
  // The squelch listens beside the two tones (demodulator.h), so they need room.
  const double guard = 2 * shift < 400 ? 2 * shift : 400;
  const double top = sampleRate / 2.0 < 4000 ? sampleRate / 2.0 : 4000;
  // With the defaults the guard is 340 Hz, so 1785 to 2635 Hz must fit, and does. A shift of 200
  // Hz or more has the full 400 Hz guard.
  if (!(mark - guard >= 100 && mark + shift + guard <= top)) {
    return "mark tone " + number(mark) + " Hz: the tones and " + number(guard) +
           " Hz either side must lie from 100 Hz to " + number(top) + " Hz";
  }
  if (!(captureHz >= 0 && captureHz <= 1000)) {
    return "capture range " + number(captureHz) + " Hz: from 0 to 1000";
  }
  if (!(level > 0 && level <= 1)) return "level " + number(level) + ": above 0, at most 1";
  return {};
}

}  // namespace vok::rtty
