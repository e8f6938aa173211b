// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/clock.h"

#include <cstdio>

namespace vok {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1000000000;

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Whole seconds since the epoch of t rounded to the nearest second.
time_t rounded(const timespec& t) { return t.tv_sec + (t.tv_nsec >= kNanosPerSecond / 2 ? 1 : 0); }

// Rounds before splitting into fields, so a carry runs on through minute, hour, day and year, and
// both texts of one instant agree.
tm utc(const timespec& t) {
  const time_t seconds = rounded(t);
  tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

std::uint64_t dayNanosAt(const timespec& t) {
  std::int64_t second = static_cast<std::int64_t>(t.tv_sec) % kSecondsPerDay;
  // % keeps the dividend's sign, so an instant before 1970 leaves a negative remainder: -1 becomes
  // 86399.
  if (second < 0) second += kSecondsPerDay;
  // Not rounded, unlike the texts: the largest result is 86399999999999, one below kNanosPerDay.
  return static_cast<std::uint64_t>(second * kNanosPerSecond + t.tv_nsec);
}

std::uint32_t ticksAt(const timespec& t) { return tickAtNanos(dayNanosAt(t)); }

std::string timeTextAt(const timespec& t) {
  const tm parts = utc(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string dateTextAt(const timespec& t) {
  const tm parts = utc(t);
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900: 0 and 125 print as 01 and 2025.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                parts.tm_year + 1900);
  return text;
}

std::uint64_t PosixClock::dayNanos() { return dayNanosAt(now()); }

std::string PosixClock::timeText() { return timeTextAt(now()); }

// Reads the clock afresh, so a timeText() call before midnight and this one after it describe
// different days.
std::string PosixClock::dateText() { return dateTextAt(now()); }

}  // namespace vok
