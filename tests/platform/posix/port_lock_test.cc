// The serial device's lock: the advisory lock on the descriptor and the lock file, on a
// pseudo-terminal with a scratch lock directory.
#include "platform/posix/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(PortLock, ALockFileOfARunningProcessRefusesAStaleOneIsTakenOver) {
  LockFixture f;
  // A live process that is not this one: a child that waits.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    _exit(0);
  }
  f.writeLockFile(paddedPid(child));
  const std::string refused = refusal([&] { PosixSerial::open(f.settings(), f.lockDir); });
  EXPECT_EQ(refused.rfind(
                "serial device " + f.device + " is in use by process " + std::to_string(child), 0),
            0u)
      << refused;
  EXPECT_NE(refused.find("(lock file " + f.lockFile() + ")"), std::string::npos) << refused;

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Its process has ended: the lock file is stale and taken over.
  {
    auto line = PosixSerial::open(f.settings(), f.lockDir);
    EXPECT_EQ(f.readLockFile(), paddedPid(::getpid()));
  }
  // A file that names no process at all is stale too.
  f.writeLockFile("garbage\n");
  EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");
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
