// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker: the beep at a login and the call when the SysOp is paged.
#pragma once

#include "platform/clock.h"

namespace vok {

// One duration unit of a tone, in milliseconds (one timer tick).
inline constexpr double kToneUnitMs =
    1000.0 * static_cast<double>(kTickRateDenominator) / static_cast<double>(kTickRateNumerator);

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A short beep; does not hold the station.
  virtual void beep() = 0;
  // Waits until the tone before this one has ended, then starts this one and returns
  // while it sounds.
  virtual void tone(int hertz, int units) = 0;
};

}  // namespace vok
