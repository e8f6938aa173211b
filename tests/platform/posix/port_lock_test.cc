// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device's lock: the advisory lock on the descriptor and the lock file, on a
// pseudo-terminal with a scratch lock directory.
#include "platform/posix/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/failure.h"
#include "platform/posix/serial.h"
#include "support/harness_io.h"

namespace vok {
namespace {

struct LockFixture {
  LockFixture() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      device = ::ptsname(master);
    lockDir = test::makeScratchDir("vok-lock");
  }
  ~LockFixture() {
    if (master >= 0) ::close(master);
    std::error_code ignored;
    std::filesystem::remove_all(lockDir, ignored);
  }
  SerialSettings settings() const { return SerialSettings{device, 9600, 'N', 8, 2}; }
  std::string lockFile() const { return lockDir + "/" + lockFileName(device); }
  void writeLockFile(const std::string& text) const { std::ofstream(lockFile()) << text; }
  std::string readLockFile() const {
    std::ifstream in(lockFile());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool lockFileExists() const { return std::filesystem::exists(lockFile()); }

  int master = -1;
  std::string device;
  std::string lockDir;
};

// The failure's detail when it is a 68, or what happened instead.
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& f) {
    return f.code == code::kDeviceUnavailable ? f.detail : "code " + std::to_string(f.code);
  }
  return "(opened)";
}

std::string paddedPid(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

TEST(PortLock, LockFileNames) {
  EXPECT_EQ(lockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(lockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(lockFileName("/dev/ttyS1"), "LCK..ttyS1");
}

TEST(PortLock, TheLineHoldsTheLockFileWhileOpenAndRemovesItWhenClosed) {
  LockFixture f;
  {
    auto line = PosixSerial::open(f.settings(), f.lockDir);
    EXPECT_EQ(f.readLockFile(), paddedPid(::getpid()));
  }
  EXPECT_FALSE(f.lockFileExists());
}

TEST(PortLock, ASecondOpenOfTheSameDeviceIsRefusedNamingTheHolder) {
  LockFixture f;
  auto line = PosixSerial::open(f.settings(), f.lockDir);
  // Another descriptor of this very process: the advisory lock refuses it.
  EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }),
            "serial device " + f.device + " is in use by process " + std::to_string(::getpid()) +
                " (vok_tests)");
  // The refused open changed nothing of the first: its lock file is still there.
  EXPECT_EQ(f.readLockFile(), paddedPid(::getpid()));
}

// A child that waits, holding the device open when `holding` (a terminal program on the
// line), or not (a program that got the number of a station killed since).
pid_t waitingChild(const LockFixture& f, bool holding) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (holding && ::open(f.device.c_str(), O_RDWR | O_NOCTTY) < 0) _exit(1);
    ::pause();
    _exit(0);
  }
  // Until the child has the device open, it does not hold the line.
  for (int i = 0; holding && child > 0 && i < 500; ++i) {
    std::error_code ignored;
    bool open = false;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", ignored))
      open = open || std::filesystem::read_symlink(e.path(), ignored) == f.device;
    if (open) break;
    ::usleep(2000);
  }
  return child;
}

void endChild(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A kernel thread's number (flag PF_KTHREAD in /proc/PID/stat), or 0 when none is seen.
long kernelThread() {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string all;
    std::getline(in, all);
    std::istringstream rest(all.substr(all.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 7 && rest >> field; ++i) {
    }
    if (std::strtoul(field.c_str(), nullptr, 10) & 0x00200000) return std::stol(name);
  }
  return 0;
}

TEST(PortLock, ALockFileOfARunningProcessRefusesAStaleOneIsTakenOver) {
  LockFixture f;
  // A live process that is not this one, with the line open.
  const pid_t child = waitingChild(f, true);
  ASSERT_GT(child, 0);
  f.writeLockFile(paddedPid(child));
  const std::string refused = refusal([&] { PosixSerial::open(f.settings(), f.lockDir); });
  EXPECT_EQ(refused.rfind(
                "serial device " + f.device + " is in use by process " + std::to_string(child), 0),
            0u)
      << refused;
  EXPECT_NE(refused.find("(lock file " + f.lockFile() + ")"), std::string::npos) << refused;

  endChild(child);
  // Its process has ended: the lock file is stale and taken over.
  {
    auto line = PosixSerial::open(f.settings(), f.lockDir);
    EXPECT_EQ(f.readLockFile(), paddedPid(::getpid()));
  }
  // A file that names no process at all is stale too.
  f.writeLockFile("garbage\n");
  EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");
}

// A lock file whose number now belongs to a process that cannot be holding the line
// (after a station was killed, the kernel gave its number to another) is stale: every
// later start would be refused for ever.
TEST(PortLock, ALockFileOfAProcessThatCannotHoldTheLineIsTakenOver) {
  LockFixture f;
  const pid_t idle = waitingChild(f, false);  // runs, but has no such device open
  const pid_t holder = waitingChild(f, true);
  ASSERT_GT(idle, 0);
  ASSERT_GT(holder, 0);

  f.writeLockFile(paddedPid(idle));
  EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");

  // The holder started after the file was written: its number was given again since.
  f.writeLockFile(paddedPid(holder));
  const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.lockFile().c_str(), anHourAgo, 0), 0);
  EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");

  if (const long kthread = kernelThread()) {
    f.writeLockFile(paddedPid(kthread));
    EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)")
        << "kernel thread " << kthread;
  }
  // The same holder with a fresh file is the line's holder.
  f.writeLockFile(paddedPid(holder));
  EXPECT_NE(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");
  endChild(idle);
  endChild(holder);
}

TEST(PortLock, WithoutAWritableLockDirectoryTheAdvisoryLockAloneHolds) {
  LockFixture f;
  const std::string missing = f.lockDir + "/missing";
  auto line = PosixSerial::open(f.settings(), missing);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_NE(refusal([&] { PosixSerial::open(f.settings(), missing); }), "(opened)");
}

}  // namespace
}  // namespace vok
