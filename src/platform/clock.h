// SPDX-License-Identifier: GPL-3.0-or-later
// The station's clock: the timer tick count and the time and date texts, in UTC.
//
// The tick grid: tick k of a day begins at tickStartNanos(k) nanoseconds after midnight
// UTC, at 1193180/65536 ticks a second, and the count returns to 0 at midnight. The
// day's last tick runs on to midnight (about 2 ms longer than the others), since a
// whole tick more no longer fits.
#pragma once

#include <cstdint>
#include <string>

namespace vok {

// Ticks in one day at 1193180/65536 ticks per second; the count returns to 0 at midnight.
inline constexpr std::uint32_t kTicksPerDay = 1573040;
inline constexpr std::uint64_t kNanosPerDay = 86400ull * 1000000000ull;

// 1193180 / (65536 * 10^9) ticks a nanosecond, reduced by their common factor 20, so a
// day's nanoseconds times the numerator still fit in 64 bits.
inline constexpr std::uint64_t kTickNumerator = 59659;
inline constexpr std::uint64_t kTickDenominator = 3276800000000;

// The tick count at `nanos` after midnight: 0 to kTicksPerDay - 1.
constexpr std::uint32_t tickAtNanos(std::uint64_t nanos) {
  const std::uint64_t ticks = nanos * kTickNumerator / kTickDenominator;
  return ticks < kTicksPerDay ? static_cast<std::uint32_t>(ticks) : kTicksPerDay - 1;
}

// Where tick `k` (0 to kTicksPerDay - 1) begins, in nanoseconds after midnight: the
// first nanosecond whose tick count is k.
constexpr std::uint64_t tickStartNanos(std::uint32_t k) {
  return (static_cast<std::uint64_t>(k) * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since midnight UTC, 0 to kNanosPerDay - 1.
  virtual std::uint64_t dayNanos() = 0;
  // "hh:mm:ss", rounded to the nearest second, UTC.
  virtual std::string timeText() = 0;
  // "mm-dd-yyyy", UTC.
  virtual std::string dateText() = 0;

  // Ticks since midnight UTC, 0 to kTicksPerDay - 1.
  std::uint32_t ticks() { return tickAtNanos(dayNanos()); }
};

}  // namespace vok
