// The station's clock: the timer tick count and the time and date texts, in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace vok {

// Ticks in one day at 1193180/65536 ticks per second; the count returns to 0 at midnight.
inline constexpr std::uint32_t kTicksPerDay = 1573040;

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since midnight UTC, 0 to kTicksPerDay - 1.
  virtual std::uint32_t ticks() = 0;
  // "hh:mm:ss", rounded to the nearest second, UTC.
  virtual std::string timeText() = 0;
  // "mm-dd-yyyy", UTC.
  virtual std::string dateText() = 0;
};

}  // namespace vok
