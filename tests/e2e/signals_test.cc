// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary stopped or suspended from outside at its worst moments: mid-reply with
// the transmitter keyed, mid-upload under a flood of air text with the controller
// paused. Whatever the signal, nothing is left keyed or paused and the console is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/e2e.h"
#include "support/e2e_session.h"
#include "support/param_names.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;

// Waits until the station's process shows state `state` (T: stopped; S or R: running).
bool awaitProcessState(StationRun& st, char state, bool wanted) {
  for (int i = 0; i < 200; ++i) {
    if ((st.processState() == state) == wanted) return true;
    st.drainFor(milliseconds(25));
  }
  return false;
}

bool consoleIsRaw(const StationRun& st) {
  return (st.consoleTermios().c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

class StopMidReply : public testing::TestWithParam<int> {};

TEST_P(StopMidReply, UnkeysTheTransmitterRestoresTheConsoleAndEnds) {
  const int sig = GetParam();
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("x\r", kReplyTimeout)) << st.report();  // keyed: the banner comes

  st.signal(sig);
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 128 + sig) << st.report();
  EXPECT_TRUE(st.awaitSerial("\x04\r")) << "the transmitter was left keyed\n" << st.report();
  expectCookedAsAtStart(st);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopMidReply, testing::Values(SIGTERM, SIGQUIT), signalCaseName);

TEST(E2eSignals, SuspendUnkeysAndRestoresTheConsoleAndContinueKeysUpAgain) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("x\r", kReplyTimeout)) << st.report();

  st.signal(SIGTSTP);
  ASSERT_TRUE(st.awaitSerial("\x04\r")) << "keyed while stopped\n" << st.report();
  ASSERT_TRUE(awaitProcessState(st, 'T', true)) << "the station did not stop\n" << st.report();
  expectCookedAsAtStart(st);
  const std::size_t whileStopped = st.serial().size();
  st.drainFor(milliseconds(300));
  EXPECT_EQ(st.serial().size(), whileStopped) << "the station wrote while stopped";

  st.signal(SIGCONT);
  ASSERT_TRUE(awaitProcessState(st, 'T', false)) << st.report();
  ASSERT_TRUE(st.awaitSerial("x\r")) << "not keyed again after SIGCONT\n" << st.report();
  EXPECT_TRUE(consoleIsRaw(st));
  // The banner goes on and ends with its own key-down; the station still serves.
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

class StopDuringFlood : public testing::TestWithParam<int> {};

// The remote never stops sending and never ends a line. The stop still ends the station
// while the flood goes on, and a controller the flood had paused is restarted.
TEST_P(StopDuringFlood, EndsWhileTheFloodGoesOnAndRestartsAPausedController) {
  const int sig = GetParam();
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  st.sendSerial(".WRITE FLOOD\r\n");
  const std::string chunk(2048, 'A');
  for (int i = 0; i < 20; ++i) st.sendSerial(chunk);

  st.signal(sig);
  // The flood goes on for up to ten seconds, as fast as the line takes it.
  bool ended = false;
  std::size_t offered = 0;
  for (int i = 0; i < 2000 && !ended; ++i) {
    offered += st.offerSerial(chunk);
    ended = st.awaitExit(milliseconds(5));
  }
  ASSERT_TRUE(ended) << "still running during the flood; " << offered
                     << " bytes sent after the signal";
  // Acted on at once, not when the flood pauses: the line takes a few KB at most meanwhile.
  EXPECT_LT(offered, 65536u) << "the stop waited for the flood to pause";
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 128 + sig)
      << st.stationExit().describe();
  const std::string& line = st.serial();
  const std::size_t pause = line.rfind('\x13');
  if (pause != std::string::npos) {
    EXPECT_NE(line.find('\x11', pause), std::string::npos) << "the controller was left paused";
  }
  expectCookedAsAtStart(st);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringFlood, testing::Values(SIGTERM, SIGQUIT),
                         signalCaseName);

}  // namespace
}  // namespace vok::test
