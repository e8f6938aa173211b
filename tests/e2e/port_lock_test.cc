// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary takes its serial device for itself: a second station on the same port,
// and a port a terminal program has locked, end with a message naming the holder.
#include "platform/posix/port_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/e2e.h"

namespace vok::test {
namespace {

TEST(E2ePortLock, ASecondStationOnTheSamePortIsRefused) {
  StationRun first;
  first.writeConfig();
  ASSERT_TRUE(first.start(VOK_BINARY, false)) << first.report();
  ASSERT_TRUE(first.awaitConsole("Press Any Key...")) << first.report();

  StationRun second;
  second.writeFile("vok232.cfg",
                   "W1AW\r\nHiram\r\n" + first.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
  ASSERT_TRUE(second.start(VOK_BINARY, false)) << second.report();
  ASSERT_TRUE(second.awaitExit()) << second.report();
  EXPECT_TRUE(second.stationExit().exited && second.stationExit().status == 1) << second.report();
  EXPECT_TRUE(second.awaitConsole("VOK232 stopped: serial device " + first.serialDevice() +
                                  " is in use by process " + std::to_string(first.pid()) +
                                  " (vok232)"))
      << second.report();
  EXPECT_EQ(second.console().find("Press Any Key..."), std::string::npos);

  // The first station was not disturbed: it goes on as usual.
  first.typeKeys(" ");
  ASSERT_TRUE(first.awaitSerial("ECHO OFF\rEAS OFF\r")) << first.report();
  first.typeKeys("\x05");
  ASSERT_TRUE(first.awaitExit()) << first.report();
  EXPECT_TRUE(first.stationExit().exited && first.stationExit().status == 0) << first.report();
}

TEST(E2ePortLock, APortLockedByATerminalProgramsLockFileIsRefused) {
  if (::access(kLockDirectory, W_OK) != 0)
    GTEST_SKIP() << kLockDirectory << " is not writable here";
  StationRun st;
  st.writeConfig();
  // A terminal program's lock: this test process plays the program.
  const std::string lockFile = std::string(kLockDirectory) + "/" + lockFileName(st.serialDevice());
  {
    std::ofstream out(lockFile);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
    out << pid;
  }
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitExit()) << st.report();
  ::unlink(lockFile.c_str());
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 1) << st.report();
  EXPECT_TRUE(st.awaitConsole("is in use by process " + std::to_string(::getpid()) +
                              " (vok_tests) (lock file " + lockFile + ")"))
      << st.report();
}

}  // namespace
}  // namespace vok::test
