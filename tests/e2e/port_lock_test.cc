// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary takes its serial device for itself: a second station on the same port,
// and a port a terminal program has locked, end with a message naming the holder.
#include "platform/posix/port_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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

// Anyone may make a FIFO or a directory in /run/lock under the name the lock file
// takes: the station neither hangs on it nor runs unlocked. It starts on the device's
// lock, leaves the thing alone and says so in its log.
TEST(E2ePortLock, WhatStandsInPlaceOfTheLockFileNeitherHangsNorUnlocksTheStation) {
  if (::access(kLockDirectory, W_OK) != 0)
    GTEST_SKIP() << kLockDirectory << " is not writable here";
  for (const char* kind : {"a FIFO", "a directory"}) {
    SCOPED_TRACE(kind);
    StationRun st;
    st.writeConfig();
    const std::string lockFile =
        std::string(kLockDirectory) + "/" + lockFileName(st.serialDevice());
    // One left by a station killed on a pseudo-terminal of this number is stale.
    ::unlink(lockFile.c_str());
    ASSERT_EQ(kind[2] == 'F' ? ::mkfifo(lockFile.c_str(), 0644) : ::mkdir(lockFile.c_str(), 0755),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    const bool started = st.awaitConsole("Press Any Key...");
    // A second station on the same port is still refused, by the device's lock.
    StationRun second;
    second.writeFile("vok232.cfg",
                     "W1AW\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
    ASSERT_TRUE(second.start(VOK_BINARY, false)) << second.report();
    EXPECT_TRUE(second.awaitExit()) << second.report();
    EXPECT_TRUE(second.awaitConsole("is in use by process " + std::to_string(st.pid())))
        << second.report();
    st.signal(SIGTERM);
    EXPECT_TRUE(st.awaitExit()) << st.report();
    struct stat left {};
    EXPECT_EQ(::lstat(lockFile.c_str(), &left), 0);
    ::rmdir(lockFile.c_str());
    ::unlink(lockFile.c_str());
    ASSERT_TRUE(started) << st.report();
    const std::string log = st.readFile("vok232.log").value_or("");
    EXPECT_NE(log.find("Z lock file " + lockFile + " is " + kind +
                       ", not a lock file: left as it is; the line is locked without it\n"),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace vok::test
