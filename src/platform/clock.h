// SPDX-License-Identifier: GPL-3.0-or-later
// The station's clock: the timer tick count and the time and date texts, in UTC.
//
// The tick grid: tick k of a day begins at tickStartNanos(k) nanoseconds after midnight
// UTC, at kTickRateNumerator/kTickRateDenominator ticks a second, and the count returns
// to 0 at midnight. The
// day's last tick runs on to midnight (about 2 ms longer than the others), since a
// whole tick more no longer fits.
#pragma once

#include <cstdint>
#include <numeric>
#include <string>

namespace vok {

// The tick rate, the PC's timer: 1193180/65536 ticks a second (about 18.2). The one place
// it is written; every count of ticks in time comes from here.
inline constexpr std::uint64_t kTickRateNumerator = 1193180;
inline constexpr std::uint64_t kTickRateDenominator = 65536;

// Ticks in one day; the count returns to 0 at midnight.
inline constexpr std::uint32_t kTicksPerDay =
    static_cast<std::uint32_t>(86400 * kTickRateNumerator / kTickRateDenominator);
inline constexpr std::uint64_t kNanosPerDay = 86400ull * 1000000000ull;

// The tick rate in ticks a nanosecond, reduced by the common factor of its numerator and
// denominator, so a day's nanoseconds times the numerator still fit in 64 bits.
inline constexpr std::uint64_t kTickNumerator =
    kTickRateNumerator / std::gcd(kTickRateNumerator, kTickRateDenominator * 1000000000);
inline constexpr std::uint64_t kTickDenominator =
    kTickRateDenominator * 1000000000 /
    std::gcd(kTickRateNumerator, kTickRateDenominator * 1000000000);
static_assert(kNanosPerDay <= UINT64_MAX / kTickNumerator);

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
