#include "platform/posix_clock.h"

#include <cstdio>

namespace vok {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1000000000;

// 1193180 / (65536 * 10^9) ticks a nanosecond, reduced by their common factor 20, so
// a day's nanoseconds times the numerator still fit in 64 bits.
constexpr std::uint64_t kTickNumerator = 59659;
constexpr std::uint64_t kTickDenominator = 3276800000000;

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Whole seconds since the epoch of t rounded to the nearest second.
time_t rounded(const timespec& t) { return t.tv_sec + (t.tv_nsec >= kNanosPerSecond / 2 ? 1 : 0); }

tm utc(const timespec& t) {
  const time_t seconds = rounded(t);
  tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

std::uint32_t ticksAt(const timespec& t) {
  std::int64_t second = static_cast<std::int64_t>(t.tv_sec) % kSecondsPerDay;
  if (second < 0) second += kSecondsPerDay;
  const auto nanos = static_cast<std::uint64_t>(second * kNanosPerSecond + t.tv_nsec);
  const auto ticks = nanos * kTickNumerator / kTickDenominator;
  // The day's last 2 ms would reach kTicksPerDay itself; the count never shows it.
  return ticks < kTicksPerDay ? static_cast<std::uint32_t>(ticks) : kTicksPerDay - 1;
}

std::string timeTextAt(const timespec& t) {
  const tm parts = utc(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string dateTextAt(const timespec& t) {
  const tm parts = utc(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                parts.tm_year + 1900);
  return text;
}

std::uint32_t PosixClock::ticks() { return ticksAt(now()); }

std::string PosixClock::timeText() { return timeTextAt(now()); }

std::string PosixClock::dateText() { return dateTextAt(now()); }

}  // namespace vok
