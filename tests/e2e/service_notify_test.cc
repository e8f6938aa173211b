// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary under a service manager, as systemd sees it: a notification socket
// of the test's own in NOTIFY_SOCKET, a watchdog interval in WATCHDOG_USEC. Readiness
// once the title screen is passed, the status line as the station's states change, the
// watchdog fed through a long paced reply and not fed by a station whose loop is stuck.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>

#include "support/e2e.h"
#include "support/e2e_session.h"
#include "support/notify_socket.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Starts the station with the socket (and a watchdog of `watchdogUsec` on the station's
// clock, if not 0) in its environment, and only its.
bool startNotified(StationRun& st, NotifySocket& socket, bool fakeTime, long watchdogUsec = 0) {
  ::setenv("NOTIFY_SOCKET", socket.path().c_str(), 1);
  if (watchdogUsec != 0) ::setenv("WATCHDOG_USEC", std::to_string(watchdogUsec).c_str(), 1);
  const bool started = st.start(VOK_BINARY, fakeTime);
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  return started;
}

// Waits for a notification holding `text`, draining the station's two sides meanwhile.
bool awaitNotice(StationRun& st, NotifySocket& socket, const std::string& text,
                 milliseconds timeout = kEventTimeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (socket.await(text, milliseconds(20))) return true;
    st.drainFor(milliseconds(20));
  }
  return false;
}

// Drains the station's two sides for `time`, taking in the notifications meanwhile (the
// socket holds only a few unread, as systemd's does).
void drainCollecting(StationRun& st, NotifySocket& socket, milliseconds time) {
  const auto end = Clock::now() + time;
  while (Clock::now() < end) {
    st.drainFor(milliseconds(20));
    socket.collect(milliseconds(0));
  }
}

// Waits for `text` on the serial line, taking in the notifications meanwhile.
bool awaitSerialCollecting(StationRun& st, NotifySocket& socket, const std::string& text,
                           milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (st.awaitSerial(text, milliseconds(20))) return true;
    socket.collect(milliseconds(0));
  }
  return false;
}

std::string texts(const NotifySocket& socket) {
  std::string all;
  for (const Notification& n : socket.received()) all += "  " + n.text + "\n";
  return all;
}

// The longest time between two feeds of the watchdog in [from, to], counting from
// `from` to the first and from the last to `to`.
milliseconds longestGap(const std::vector<Clock::time_point>& feeds, Clock::time_point from,
                        Clock::time_point to) {
  Clock::time_point last = from;
  Clock::duration longest{0};
  for (Clock::time_point at : feeds) {
    if (at < from || at > to) continue;
    longest = std::max(longest, at - last);
    last = at;
  }
  longest = std::max(longest, to - last);
  return std::chrono::duration_cast<milliseconds>(longest);
}

TEST(E2eService, ReadyPastTheTitleThenAStatusLineForEachState) {
  StationRun st;
  NotifySocket socket;
  st.useSerialLink();
  st.writeConfig();
  ASSERT_TRUE(startNotified(st, socket, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  socket.collect(milliseconds(300));
  EXPECT_TRUE(socket.received().empty()) << "before the title's key:\n" << texts(socket);

  st.typeKeys(" ");
  ASSERT_TRUE(awaitNotice(st, socket, "READY=1")) << texts(socket);
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Waiting for logon")) << texts(socket);

  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Session since ")) << texts(socket);
  const std::string session = socket.received().back().text;
  EXPECT_TRUE(std::regex_match(session, std::regex("STATUS=Session since [0-2][0-9]:[0-5][0-9]")))
      << session;
  ASSERT_TRUE(awaitSerialCollecting(st, socket, "\x04\r", kReplyTimeout)) << st.report();
  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Waiting for logon", kReplyTimeout)) << texts(socket);

  st.unplugSerial();
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Line lost: " + st.serialPort())) << texts(socket);
  st.replugSerial();
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Waiting for logon")) << texts(socket);

  // Readiness once; each status line once for each time the station comes to it.
  const auto& all = socket.received();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const Notification& n) { return n.text == "READY=1"; }),
            1)
      << texts(socket);
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_EQ(st.stationExit().status, 0) << st.report();
}

// The logon's reply (a six-second key-up, then the banner at two ticks a character) is
// about half a minute of the station's time. At four times real speed, a watchdog of
// four seconds of the station's time is one second of real time, and the test sees the
// feeds in real time, as systemd would.
TEST(E2eService, ALongPacedReplyKeepsFeedingTheWatchdog) {
  StationRun st;
  NotifySocket socket;
  st.writeConfig();
  st.setTimeSpeed(4);
  ASSERT_TRUE(startNotified(st, socket, true, 4000000)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Waiting for logon")) << texts(socket);

  const Clock::time_point from = Clock::now();
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(awaitSerialCollecting(st, socket, "De W1AW VOK: Next?\r\r\x04\r", kReplyTimeout))
      << st.report();
  const Clock::time_point to = Clock::now();
  socket.collect(milliseconds(0));

  ASSERT_GT(to - from, std::chrono::seconds(4)) << "the reply was not long";
  EXPECT_LT(longestGap(socket.feeds(), from, to), milliseconds(1000)) << texts(socket);
  st.signal(SIGTERM);  // logged in, Ctrl-E is the caller's text
  ASSERT_TRUE(st.awaitExit()) << st.report();
}

// A station whose loop no longer reaches a wait: its console stops taking output (as a
// terminal held with Ctrl-S), and text from the air blocks the station in the write
// that shows it. It is alive but stuck, and the watchdog is no longer fed; released, it
// feeds it again.
TEST(E2eService, AStationStuckOutsideItsWaitsStopsFeedingTheWatchdog) {
  StationRun st;
  NotifySocket socket;
  st.writeConfig();
  ASSERT_TRUE(startNotified(st, socket, false, 400000)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(awaitNotice(st, socket, "STATUS=Waiting for logon")) << texts(socket);
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
  drainCollecting(st, socket, milliseconds(600));
  const Clock::time_point idleFrom = Clock::now() - milliseconds(500);
  EXPECT_LT(longestGap(socket.feeds(), idleFrom, Clock::now()), milliseconds(400))
      << "idle, it feeds the watchdog\n"
      << texts(socket);

  st.holdConsoleOutput(true);
  st.sendSerial("HELLO FROM THE AIR\r\n");
  drainCollecting(st, socket, milliseconds(200));  // the text taken in, blocked showing it
  const Clock::time_point stuckFrom = Clock::now();
  socket.collect(milliseconds(2000));
  const Clock::time_point stuckTo = Clock::now();
  EXPECT_TRUE(st.running());
  EXPECT_NE(st.processState(), 'T');
  EXPECT_GE(longestGap(socket.feeds(), stuckFrom, stuckTo), milliseconds(1900))
      << "a stuck station fed the watchdog\n"
      << texts(socket);

  st.holdConsoleOutput(false);
  ASSERT_TRUE(st.awaitConsole("HELLO FROM THE AIR")) << st.report();
  socket.collect(milliseconds(500));
  EXPECT_LT(longestGap(socket.feeds(), Clock::now() - milliseconds(450), Clock::now()),
            milliseconds(400))
      << texts(socket);
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
}

}  // namespace
}  // namespace vok::test
