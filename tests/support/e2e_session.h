// SPDX-License-Identifier: GPL-3.0-or-later
// What the real station says at the steps every end-to-end session passes, and the
// steps themselves: started to the idle monitor, logged on from the air.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/station_texts.h"

namespace vok::test {

// Bytes without the DC3 and DC1 of flow control, which depend on how fast the station
// happened to read.
inline std::string withoutFlow(std::string bytes) {
  std::erase_if(bytes, [](char c) { return c == '\x13' || c == '\x11'; });
  return bytes;
}

// The console is back in the settings it had before the station started.
inline void expectCookedAsAtStart(const StationRun& st) {
  const termios now = st.consoleTermios();
  const termios& start = st.consoleTermiosAtStart();
  EXPECT_NE(now.c_lflag & ECHO, 0u);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_EQ(now.c_lflag, start.c_lflag);
  EXPECT_EQ(now.c_iflag, start.c_iflag);
  EXPECT_EQ(now.c_oflag, start.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], start.c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], start.c_cc[VTIME]);
}

// Starts the station under sped-up time and takes it past the title screen to the idle
// monitor's setup commands.
inline void startToIdle(StationRun& st) {
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
}

// Logs on from the air and waits for the banner's key-down.
inline void logOn(StationRun& st) {
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r", kReplyTimeout)) << st.report();
}

}  // namespace vok::test
