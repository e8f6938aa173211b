// SPDX-License-Identifier: GPL-3.0-or-later
// The status line for each state, and what the service manager is told as a station on
// fake devices logs a caller on and off: readiness once, each status as it changes.
#include "loop/service_status.h"

#include <gtest/gtest.h>

#include "support/controller_setup.h"
#include "support/fake_service_notifier.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

TEST(ServiceStatus, EachStateHasItsLine) {
  StationFixture f;
  ControllerSetup::lineSettings(f.st).device = "/dev/serial/by-id/usb-FTDI-if00";
  f.st.logonTime = "14:02:37";
  f.clock.time = "14:05:00";
  struct Case {
    StateId state;
    bool local;
    const char* status;
  } cases[] = {
      {StateId::StartUp, false, ""},
      {StateId::IdleScreen, false, ""},
      {StateId::Monitor, false, "Waiting for logon"},
      {StateId::Identify, false, ""},
      {StateId::Login, false, ""},  // until the logon time is taken, as the banner begins
      {StateId::CommandWait, false, "Session since 14:02"},
      {StateId::Upload, false, "Session since 14:02"},
      {StateId::CommandWait, true, "Local session since 14:02"},
      {StateId::LineWait, false, "Line lost: /dev/serial/by-id/usb-FTDI-if00"},
      {StateId::End, false, ""},
  };
  for (const Case& c : cases) {
    f.st.s.localLogin = c.local;
    EXPECT_EQ(serviceStatus(f.st, c.state), c.status) << static_cast<int>(c.state);
  }
}

TEST(ServiceStatus, ALogonAndItsExitAsTheManagerIsToldThem) {
  StationFixture f;
  FakeServiceNotifier notifier;
  f.st.notifier = &notifier;
  f.air("VOK1AW\r");
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  const std::vector<std::string> expected = {"READY=1", "STATUS=Waiting for logon",
                                             "STATUS=Session since 12:34",
                                             "STATUS=Waiting for logon"};
  EXPECT_EQ(notifier.messages, expected);
}

// The key-up before the banner takes six seconds: a logon at 12:34:57 is logged on at
// 12:35:03, and the session's status says so from its first line on, never changing.
TEST(ServiceStatus, TheSessionsTimeIsTheBannersAcrossAMinute) {
  StationFixture f;
  FakeServiceNotifier notifier;
  f.st.notifier = &notifier;
  f.clock.timeFromTicks = true;
  f.clock.now = tickAtNanos((12 * 3600 + 34 * 60 + 57) * 1000000000ull);
  f.air("VOK1AW\r");
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  EXPECT_NE(f.serial.bytes().find("W1AW VOK Online at 12:35:0"), std::string::npos);
  const std::vector<std::string> expected = {"READY=1", "STATUS=Waiting for logon",
                                             "STATUS=Session since 12:35",
                                             "STATUS=Waiting for logon"};
  EXPECT_EQ(notifier.messages, expected);
}

}  // namespace
}  // namespace vok::test
