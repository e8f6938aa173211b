// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary serving the air under sped-up time: a remote logon and sign-off, a
// message written, listed and read back, and the forced identification. Each checks
// every byte the station wrote to the serial line over the span it covers.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

const std::string kBanner =
    "W1AW VOK Online at {time} UTC on {date}\r\rType: .HELP for Commands\r      .EXIT to logout\r\r"
    "New Users: Type .READ HELP\r\rBegin and end all commands with AT LEAST one CR/LF.\r\r"
    "De W1AW VOK: Next?\r";

testing::AssertionResult sent(const std::string& actual, const std::string& expected) {
  if (matchesWithTimes(actual, expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the station wrote\n"
                                     << visible(actual) << "\ninstead of\n"
                                     << visible(expected);
}

TEST(E2eLogin, RemoteLogonBannerAndExit) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));

  std::size_t from = st.serialCursor();
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  EXPECT_TRUE(sent(st.serialUpToCursor(from), kSetup + kKeyUp + kBanner + kKeyDown));
  EXPECT_TRUE(st.awaitConsole("User Just Logged In...")) << st.report();

  from = st.serialCursor();
  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r" + kSetup, kReplyTimeout)) << st.report();
  EXPECT_TRUE(sent(
      st.serialUpToCursor(from),
      kKeyUp +
          "De W1AW VOK\r\rThank you for checking in.\r\rW1AW VOK Off at {time} UTC on {date}\r" +
          kKeyDown + kSetup));
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();

  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

// Seconds since midnight of the "hh:mm:ss" that follows `marker` in `text`, or -1.
int secondsAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos || at + marker.size() + 8 > text.size()) return -1;
  const std::string t = text.substr(at + marker.size(), 8);
  return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
         std::stoi(t.substr(6, 2));
}

// The passes of the command wait loop are time on the station's clock, whatever the test
// clock does to the waits: about three minutes of silence end the login.
TEST(E2eLogin, SilentLoginTimesOutAfterAboutThreeMinutesOfStationTime) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  const std::size_t from = st.serialCursor();
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  ASSERT_TRUE(st.awaitSerial("** TIMEOUT **", std::chrono::seconds(60))) << st.report();
  ASSERT_TRUE(st.awaitSerial(kKeyDown, kReplyTimeout)) << st.report();
  const std::string air = st.serialUpToCursor(from);
  const int online = secondsAfter(air, "Online at ");
  int off = secondsAfter(air, "Off At ");
  ASSERT_GE(online, 0) << visible(air);
  ASSERT_GE(off, 0) << visible(air);
  if (off < online) off += 86400;
  // From the banner's first line: the banner (about 22 s), the key-down (1 s), 35000
  // passes of 5 ms (175 s), the sign-off's key-up (6 s) and first lines (3 s).
  EXPECT_GE(off - online, 200) << visible(air);
  EXPECT_LE(off - online, 260) << visible(air);
}

// An upload whose end line noise turned into ".EMD" does not hold the station for ever:
// after the command loop's idle time with nothing arriving it signs off as a silent login
// does, with the whole lines in the file and the half line gone, and serves the next
// caller.
TEST(E2eLogin, AnUploadThatLostItsEndLineTimesOutKeepingItsWholeLines) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  const std::size_t from = st.serialCursor();
  st.sendSerial(".WRITE NOISY\r\nFirst line\r\n.EMD\r\nhalf a li");
  ASSERT_TRUE(st.awaitSerial("** TIMEOUT **", std::chrono::seconds(60))) << st.report();
  ASSERT_TRUE(st.awaitSerial(kKeyDown + kSetup, kReplyTimeout)) << st.report();
  EXPECT_TRUE(sent(st.serialUpToCursor(from),
                   kKeyUp +
                       "** TIMEOUT **\r\r73 De W1AW VOK\r\rW1AW VOK Off At {time} UTC on {date}\r" +
                       kKeyDown + kSetup));
  EXPECT_EQ(st.readFile("NOISY"), "First line\r\n.EMD\r\n");
  ASSERT_NO_FATAL_FAILURE(logOn(st));
}

TEST(E2eLogin, MessageWrittenListedAndReadBack) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  std::size_t from = st.serialCursor();
  st.sendSerial(".WRITE TEST1\r\n");
  st.sendSerial("First line\r\nSecond line\r\n");
  st.sendSerial(".END\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r", kReplyTimeout)) << st.report();
  EXPECT_TRUE(sent(st.serialUpToCursor(from),
                   kKeyUp + "== Message TEST1 has been saved to disk\r" + kPrompt));
  EXPECT_EQ(st.readFile("TEST1"), "First line\r\nSecond line\r\n");

  from = st.serialCursor();
  st.sendSerial(".DIR\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r", kReplyTimeout)) << st.report();
  const std::optional<std::string> listing = st.readFile("dir.dat");
  ASSERT_TRUE(listing.has_value()) << st.report();
  EXPECT_NE(listing->find("TEST1"), std::string::npos) << visible(*listing);
  EXPECT_EQ(listing->find("vok232"), std::string::npos) << visible(*listing);
  EXPECT_EQ(listing->find("dir.dat"), std::string::npos) << visible(*listing);
  EXPECT_TRUE(sent(st.serialUpToCursor(from), kKeyUp + *listing + kPrompt));

  from = st.serialCursor();
  st.sendSerial(".READ TEST1\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r", kReplyTimeout)) << st.report();
  EXPECT_TRUE(sent(st.serialUpToCursor(from), kKeyUp + "First line\r\nSecond line\r\n" + kPrompt));
}

TEST(E2eLogin, ForcedIdentificationSendsTheIdFile) {
  StationRun st;
  st.writeConfig();
  st.writeFile("id.txt", "W1AW mailbox station\r\nNewington CT\r\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));

  const std::size_t from = st.serialCursor();
  st.typeKeys("\x02");
  ASSERT_TRUE(st.awaitSerial("\x04\r" + kSetup, kReplyTimeout)) << st.report();
  EXPECT_TRUE(sent(st.serialUpToCursor(from),
                   kSetup + kKeyUp + "W1AW mailbox station\rNewington CT\r" + kKeyDown + kSetup));
  EXPECT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
}

}  // namespace
}  // namespace vok::test
