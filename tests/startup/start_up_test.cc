// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "startup/startup.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// A run that was killed (kill -9, a power cut) mid-upload or mid-reply left the
// controller paused after DC3, or keyed. The next start releases both before anything
// else reaches the controller, and the state record starts with neither.
TEST(StartUp, ReleasesAPausedOrKeyedControllerBeforeAnythingElse) {
  StationFixture f;
  f.files.files["vok232.cfg"] = "W1AW\r\nHiram\r\n1\r\n1200\r\nE\r\n7\r\n1\r\n";
  f.key(" ");
  f.exitKey();
  EXPECT_EQ(f.run(StateId::StartUp), 0);
  EXPECT_EQ(f.serial.transcript(false), "<DC1><^D><CR>ECHO OFF<CR>EAS OFF<CR>");
  EXPECT_FALSE(f.st.controller.flowPaused());
  EXPECT_FALSE(f.st.controller.transmitting());
}

}  // namespace
}  // namespace vok::test
