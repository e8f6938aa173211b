// SPDX-License-Identifier: GPL-3.0-or-later
// The log as the pages read it: sessions, the figures of each day, the search, the state
// the log last left the station in.
#include "web/station_log.h"

#include <gtest/gtest.h>

namespace vok::web {
namespace {

// Thirteen lines, twelve of them log lines: the garbage one has no time stamp and is dropped. They
// hold three sessions: one ended by a sign-off, one that crosses midnight and ends with the lost
// line, and one still open at the end. No line falls on 23 December, which leaves a gap for the
// figures per day. The tests count lines, seconds and bytes from this text, so a line added here
// changes their numbers.
const char kLog[] =
    "2026-12-22T19:30:05Z start: callsign W1AW, serial device /dev/ttyUSB0\n"
    "2026-12-22T19:31:00Z logon remote\n"
    "2026-12-22T19:31:10Z command .WRITE NOTE1\r\n"  // a CR LF line end is read too
    "2026-12-22T19:33:00Z written NOTE1: 1200 bytes, 20 lines\n"
    "garbage that is no log line\n"
    "2026-12-22T19:34:05Z sign-off\n"
    "2026-12-24T23:59:00Z logon local\n"
    "2026-12-24T23:59:30Z command .DIR\n"
    "2026-12-25T00:00:30Z line lost: failure 57 at step 12: device gone\n"
    "2026-12-25T00:05:00Z line back: serial device /dev/ttyUSB0 is open again\n"
    "2026-12-25T00:06:00Z logon remote\n"
    "2026-12-25T00:06:40Z written A: 30 bytes\n"
    "2026-12-25T00:07:00Z command .TALK\n";

TEST(StationLog, SessionsFromLogonToTheirEnd) {
  const auto s = sessions(readLog(kLog));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].start, "2026-12-22T19:31:00Z");
  EXPECT_EQ(s[0].kind, "remote");
  EXPECT_EQ(s[0].how, "sign-off");
  // 19:31:00 to 19:34:05 is 3 * 60 + 5 seconds.
  EXPECT_EQ(s[0].seconds, 185);
  EXPECT_EQ(s[0].commands, std::vector<std::string>{".WRITE NOTE1"});
  EXPECT_EQ(s[1].kind, "local");
  EXPECT_EQ(s[1].how, "line lost");
  EXPECT_EQ(s[1].seconds, 90);  // over midnight
  EXPECT_EQ(s[2].end, "");      // on now: its length so far, to the log's last line
  EXPECT_EQ(s[2].seconds, 60);
  EXPECT_EQ(s[2].commands, std::vector<std::string>{".TALK"});
}

TEST(StationLog, EveryDayOfTheSpanWithItsSessionsAndStoredBytes) {
  const auto days = perDay(readLog(kLog));
  ASSERT_EQ(days.size(), 4u);
  const struct {
    const char* day;
    int sessions;
    std::uint64_t bytes;
  } expected[] = {
      {"2026-12-22", 1, 1200}, {"2026-12-23", 0, 0}, {"2026-12-24", 1, 0}, {"2026-12-25", 1, 30}};
  // A session counts on the day of its logon: the one begun on the 24th at 23:59:00 and lost on
  // the 25th adds nothing to the 25th. The 23rd has no line but still gets its entry, with zeros.
  for (std::size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].day, expected[i].day);
    EXPECT_EQ(days[i].sessions, expected[i].sessions) << days[i].day;
    EXPECT_EQ(days[i].storedBytes, expected[i].bytes) << days[i].day;
  }
  EXPECT_EQ(perDay(readLog(kLog), 2).front().day, "2026-12-24");  // the last days only
  EXPECT_TRUE(perDay(readLog("")).empty());
}

TEST(StationLog, SearchInAnyCaseAndOnADay) {
  const auto log = readLog(kLog);
  EXPECT_EQ(search(log, "note1", "").size(), 2u);
  EXPECT_EQ(search(log, "LOGON", "2026-12-25").size(), 1u);
  EXPECT_EQ(search(log, "", "2026-12-23").size(), 0u);
  EXPECT_EQ(search(log, "", "").size(), 12u);
  EXPECT_EQ(search(log, "19:31", "").size(), 2u);  // the time is searched as well
  // Only dates that have lines, so the 23rd is absent here though perDay lists it.
  EXPECT_EQ(days(log), (std::vector<std::string>{"2026-12-22", "2026-12-24", "2026-12-25"}));
}

TEST(StationLog, TheStateTheLogLastLeftTheStationIn) {
  // Each tail follows the session kLog leaves open, so the empty one gives "session". A start line
  // gives "idle" even with no sign-off before it.
  const struct {
    const char* tail;
    const char* state;
  } cases[] = {
      {"", "session"},
      {"2026-12-25T00:08:00Z sign-off\n", "idle"},
      {"2026-12-25T00:08:00Z line lost: failure 57\n", "line lost"},
      {"2026-12-25T00:08:00Z stop: Ctrl-E at the console\n", "stopped"},
      {"2026-12-25T00:09:00Z start: callsign W1AW\n", "idle"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastRun(readLog(std::string(kLog) + c.tail)).state, c.state) << c.tail;
  // The time of the start line, not of the last logon at 00:06:00.
  EXPECT_EQ(lastRun(readLog(kLog)).since, "2026-12-22T19:30:05Z");
  EXPECT_EQ(lastRun(readLog("")).state, "stopped");
}

}  // namespace
}  // namespace vok::web
