// SPDX-License-Identifier: GPL-3.0-or-later
// The station's clock from the machine's real-time clock, always in UTC.
//
// How it works: the tick count is the time since midnight UTC at the tick rate of
// platform/clock.h, the rate of the PC's timer, so it returns to 0 at midnight as the old
// count did. The time and date texts come from the same clock, in UTC whatever TZ says. The
// conversions are pure functions of a timespec so that midnight and rounding can be
// checked without waiting for them. Nothing here fails.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vok {

// Nanoseconds since the last midnight UTC at instant t.
std::uint64_t dayNanosAt(const timespec& t);

// Ticks since the last midnight UTC at instant t: the floor of seconds since midnight
// times the tick rate, at most kTicksPerDay - 1.
std::uint32_t ticksAt(const timespec& t);

// "hh:mm:ss" of t rounded to the nearest second, UTC.
std::string timeTextAt(const timespec& t);

// "mm-dd-yyyy" of t rounded to the nearest second, UTC (so 23:59:59.6 is the next day,
// as its time text is 00:00:00).
std::string dateTextAt(const timespec& t);

class PosixClock : public Clock {
 public:
  std::uint64_t dayNanos() override;
  std::string timeText() override;
  std::string dateText() override;
};

}  // namespace vok
