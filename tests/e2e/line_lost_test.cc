// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary when its serial device goes away and comes back at the same path: two
// pseudo-terminals, one after the other, behind a symbolic link that is removed and
// made again, as a USB adapter unplugged and plugged back in.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

// The station on a port that is a link to the device, started to the idle monitor.
void startOnALink(StationRun& st) {
  st.useSerialLink();
  st.writeConfig();
  startToIdle(st);
}

// Unplugs, waits for the station to say so, plugs back in and waits for it to be back
// at the idle monitor on the new device.
void unplugAndReplug(StationRun& st) {
  st.unplugSerial();
  ASSERT_TRUE(st.awaitConsole("** Line lost: serial device " + st.serialPort() + " hung up"))
      << st.report();
  ASSERT_TRUE(st.awaitConsole("Waiting for " + st.serialPort() + " to come back..."))
      << st.report();
  EXPECT_TRUE(st.running());
  st.replugSerial();
  ASSERT_TRUE(st.awaitConsole("** Line back: serial device " + st.serialPort() + " is open again"))
      << st.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
}

// Logs on and out again on the device now plugged in, then stops the station with Ctrl-E.
void answersALogonThenExit(StationRun& st) {
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("W1AW VOK Online at ", kReplyTimeout)) << st.report();
  ASSERT_TRUE(st.awaitSerial("De W1AW VOK: Next?\r\r\x04\r", kReplyTimeout)) << st.report();
  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitSerial("Thank you for checking in.", kReplyTimeout)) << st.report();
  ASSERT_TRUE(st.awaitSerial(kSetup, kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

// Lets the station run until the file holds `content`; false when it does not in time.
bool awaitFile(StationRun& st, const std::string& name, const std::string& content) {
  for (int i = 0; i < 200; ++i) {
    if (st.readFile(name) == content) return true;
    st.drainFor(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(E2eLineLost, AtTheIdleMonitorTheLossIsNoticedAndALogonAnsweredAfterTheReplug) {
  StationRun st;
  ASSERT_NO_FATAL_FAILURE(startOnALink(st));
  ASSERT_NO_FATAL_FAILURE(unplugAndReplug(st));
  ASSERT_NO_FATAL_FAILURE(answersALogonThenExit(st));
  const std::string log = st.readFile("vok232.log").value_or("");
  EXPECT_NE(log.find("Z line lost: failure 68 at step 220: serial device " + st.serialPort() +
                     " hung up (gone away)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Z line back: serial device " + st.serialPort() + " is open again\n"),
            std::string::npos)
      << log;
}

TEST(E2eLineLost, WhileThePageWaitsForTheSysop) {
  StationRun st;
  ASSERT_NO_FATAL_FAILURE(startOnALink(st));
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("De W1AW VOK: Next?\r\r\x04\r", kReplyTimeout)) << st.report();
  st.sendSerial(".TALK\r\n");
  ASSERT_TRUE(st.awaitConsole("Press <SPACE> To Chat...", kReplyTimeout)) << st.report();
  const std::size_t asked = st.consoleCursor();
  ASSERT_NO_FATAL_FAILURE(unplugAndReplug(st));
  // Noticed in the wait, not when the wait ran out and the refusal could not be sent.
  const std::size_t lost = st.console().find("** Line lost", asked);
  ASSERT_NE(lost, std::string::npos);
  EXPECT_EQ(st.console().substr(asked, lost - asked).find_first_not_of("\r\n"), std::string::npos)
      << visible(st.console().substr(asked));
  ASSERT_NO_FATAL_FAILURE(answersALogonThenExit(st));
}

TEST(E2eLineLost, DuringAnUploadTheWholeLinesAreKept) {
  StationRun st;
  ASSERT_NO_FATAL_FAILURE(startOnALink(st));
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("De W1AW VOK: Next?\r\r\x04\r", kReplyTimeout)) << st.report();
  st.sendSerial(".WRITE NOTE\r\n");
  st.sendSerial("First line\r\nSecond line\r\n");
  ASSERT_TRUE(awaitFile(st, "NOTE", "First line\r\nSecond line\r\n")) << st.report();
  st.sendSerial("the third line, cut off");
  st.drainFor(std::chrono::milliseconds(200));

  ASSERT_NO_FATAL_FAILURE(unplugAndReplug(st));
  EXPECT_EQ(st.readFile("NOTE"), "First line\r\nSecond line\r\n");
  ASSERT_NO_FATAL_FAILURE(answersALogonThenExit(st));
  EXPECT_EQ(st.readFile("NOTE"), "First line\r\nSecond line\r\n");
  EXPECT_NE(st.readFile("vok232.log")
                .value_or("")
                .find("Z written NOTE: 25 bytes kept, the upload cut off by the lost line\n"),
            std::string::npos)
      << st.readFile("vok232.log").value_or("");
}

}  // namespace
}  // namespace vok::test
