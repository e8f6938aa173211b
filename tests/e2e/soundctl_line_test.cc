// SPDX-License-Identifier: GPL-3.0-or-later
// The real sound-card controller's line toward the station: a station that writes
// faster than RTTY carries is held back once the transmit buffer is full (its writes
// wait, as behind clear-to-send), let go as the air drains the buffer, and loses
// nothing. Without the hold the kernel would take some 20 KB of the station's text
// unread, and the station would run minutes ahead of what the air carries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/e2e_rtty.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;

TEST(SoundCtlLine, HoldsTheStationBackWhileTheBufferIsFullAndLosesNothing) {
  StationRun st;  // only for the harness: the test plays the station itself
  RttyRun air(st);
  ASSERT_TRUE(air.start(20.0, 20.0)) << air.report();
  int line = ::open(air.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(line, 0) << air.linkPath();

  std::string text, shown;  // the terminal shows each CR LF as one line end
  for (int i = 0; text.size() < 400; ++i) {
    const std::string words = "LINE " + std::to_string(i) + " RYRY 73";
    text += words + "\r\n";
    shown += words + "\n";
  }
  const std::string station = "x\r" + text + "\x04\r";
  // One byte every 4 ms, as a station pacing its characters: faster than the air
  // carries them at twenty times real speed (about 120 a second).
  std::size_t written = 0, holds = 0, beforeFirstHold = 0;
  while (written < station.size()) {
    const ssize_t n = ::write(line, station.data() + written, 1);
    if (n == 1) {
      ++written;
      std::this_thread::sleep_for(milliseconds(4));
      continue;
    }
    ASSERT_TRUE(n < 0 && errno == EAGAIN) << "write: " << n << ", errno " << errno;
    if (holds++ == 0) beforeFirstHold = written;
    pollfd p{line, POLLOUT, 0};
    // A station gives its controller a second to take a character.
    ASSERT_EQ(::poll(&p, 1, 1000), 1) << "held back longer than a second at byte " << written;
  }
  EXPECT_GT(holds, 0u) << "the line took all " << written << " bytes: nothing held the station";
  EXPECT_LT(beforeFirstHold, 200u);
  EXPECT_TRUE(air.awaitHeard(shown, milliseconds(30000))) << air.report();
  closeFd(line);
}

}  // namespace
}  // namespace vok::test
