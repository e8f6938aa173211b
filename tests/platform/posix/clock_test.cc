// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vok {
namespace {

// Checks the conversions from a UTC timespec to timer ticks since midnight, time text and date
// text, using fixed instants with known answers. The same instants are then converted under
// several TZ settings, which a guard object sets and restores. The last test reads the real clock
// between two system readings and holds it to the converted values of both.
constexpr time_t kNewYearsEve1999 = 946684799;  // 1999-12-31 23:59:59 UTC
constexpr time_t kLeapDayEve2024 = 1709164799;  // 2024-02-28 23:59:59 UTC
constexpr time_t kDay = 86400;

timespec at(time_t seconds, long nanos = 0) { return timespec{seconds, nanos}; }

TEST(ClockTest, TicksCountFromMidnightAtTheTimerRate) {
  struct Case {
    timespec t;
    std::uint32_t ticks;
  };
  const time_t midnight = kNewYearsEve1999 + 1;
  const Case cases[] = {
      {at(midnight), 0},
      {at(midnight, 54925493), 0},  // the first tick lasts 54.925 ms...
      {at(midnight, 54925494), 1},  // ...and the second begins here
      {at(midnight + 1), 18},
      {at(midnight + 3600), 65543},
      {at(midnight + 43200), 786520},
      {at(midnight + 86399), 1573021},
      {at(midnight + 86399, 999999999), kTicksPerDay - 1},  // the count never shows 1573040
      {at(midnight + 86400), 0},
      {at(midnight - kDay * 365 * 40 + 3600), 65543},  // any day, before 1970 too
  };
  for (const Case& c : cases) EXPECT_EQ(ticksAt(c.t), c.ticks) << c.t.tv_sec << "." << c.t.tv_nsec;
}

TEST(ClockTest, TimeAndDateRoundToTheNearestSecondTogether) {
  struct Case {
    timespec t;
    const char* time;
    const char* date;
  };
  // Half a second rounds up and carries into the date: 23:59:59.5 on 12-31 reads 00:00:00 on
  // 01-01. The offset 3723 is 3600 + 120 + 3, hence 01:02:03.
  const Case cases[] = {
      {at(kNewYearsEve1999, 499999999), "23:59:59", "12-31-1999"},
      {at(kNewYearsEve1999, 500000000), "00:00:00", "01-01-2000"},
      {at(kNewYearsEve1999, 600000000), "00:00:00", "01-01-2000"},
      {at(kNewYearsEve1999 + 1 + 3723, 200000000), "01:02:03", "01-01-2000"},
      {at(kLeapDayEve2024, 700000000), "00:00:00", "02-29-2024"},
      {at(kLeapDayEve2024 + kDay + 1), "00:00:00", "03-01-2024"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeTextAt(c.t), c.time) << c.t.tv_sec << "." << c.t.tv_nsec;
    EXPECT_EQ(dateTextAt(c.t), c.date) << c.t.tv_sec << "." << c.t.tv_nsec;
  }
}

// Sets TZ for the life of the object and puts the old value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset, so the destructor removes the variable instead of setting it to an
  // empty string.
  std::optional<std::string> old_;
};

TEST(ClockTest, TimeZoneDoesNotMatter) {
  const timespec t = at(kNewYearsEve1999 - 3600, 250000000);  // 22:59:59.25 UTC
  // XXX-14 is 14 hours ahead of UTC, so local time leaking in would give 12:59:59 on 01-01-2000.
  for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo", "EST5EDT", "XXX-14"}) {
    ZoneGuard guard(zone);
    EXPECT_EQ(timeTextAt(t), "22:59:59") << zone;
    EXPECT_EQ(dateTextAt(t), "12-31-1999") << zone;
    // Ticks keep the quarter second that the text rounds away; 22:59:59 exactly would give
    // 1507478.
    EXPECT_EQ(ticksAt(t), 1507483u) << zone;
  }
}

TEST(ClockTest, RealClockAgreesWithTheConversions) {
  PosixClock clock;
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const std::uint32_t ticks = clock.ticks();
  const std::string date = clock.dateText();
  clock_gettime(CLOCK_REALTIME, &after);
  ASSERT_LT(ticks, kTicksPerDay);
  // Ticks fall back to 0 at midnight, so a run that crosses it has no ordered range to check.
  if (ticksAt(before) <= ticksAt(after)) {  // not across midnight
    EXPECT_GE(ticks, ticksAt(before));
    EXPECT_LE(ticks, ticksAt(after));
  }
  EXPECT_TRUE(date == dateTextAt(before) || date == dateTextAt(after)) << date;
}

}  // namespace
}  // namespace vok
