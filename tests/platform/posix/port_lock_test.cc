// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device's lock: the advisory lock on the descriptor and the lock file, on a
// pseudo-terminal with a scratch lock directory.
#include "platform/posix/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  char text[24];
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

std::string binaryPid(long pid) {
  const std::int32_t n = static_cast<std::int32_t>(pid);
  return std::string(reinterpret_cast<const char*>(&n), sizeof n);
}

// The device's lock decides; a lock file is honoured only when the process it names is
// seen with the device open (a terminal program that takes only lock files). Every
// other lock file is stale and taken over, whatever its number, format or age.
TEST(PortLock, ALockFileHoldsOnlyForAProcessSeenWithTheLineOpen) {
  LockFixture f;
  const pid_t idle = waitingChild(f, false);  // runs, but has no such device open
  const pid_t holder = waitingChild(f, true);
  ASSERT_GT(idle, 0);
  ASSERT_GT(holder, 0);
  const auto anHourOld = [&] {
    const timespec t[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, f.lockFile().c_str(), t, 0);
  };
  const long kthread = kernelThread();
  const struct {
    const char* what;
    std::string text;
    bool old;
    bool refused;
  } cases[] = {
      {"the holder's", paddedPid(holder), false, true},
      {"the holder's, older than the holder", paddedPid(holder), true, true},
      {"the holder's in four binary bytes", binaryPid(holder), false, true},
      {"a process without the line", paddedPid(idle), false, false},
      {"the first process", paddedPid(1), false, false},
      {"a kernel thread", paddedPid(kthread > 0 ? kthread : 2), false, false},
      {"a process that has ended", paddedPid(999999), false, false},
      {"garbage", "garbage\n", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.writeLockFile(c.text);
    if (c.old) anHourOld();
    const std::string got = refusal([&] {
      auto line = PosixSerial::open(f.settings(), f.lockDir);
      EXPECT_EQ(f.readLockFile(), paddedPid(::getpid()));
    });
    if (c.refused) {
      EXPECT_EQ(
          got.rfind("serial device " + f.device + " is in use by process " + std::to_string(holder),
                    0),
          0u)
          << got;
      EXPECT_NE(got.find("(lock file " + f.lockFile() + ")"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, "(opened)");
      EXPECT_FALSE(f.lockFileExists());
    }
  }
  endChild(idle);
  endChild(holder);
}

// Another station holds the device's lock: refused, whatever its lock file says or
// whether there is one.
TEST(PortLock, TheDevicesLockRefusesWhateverTheLockFileSays) {
  LockFixture f;
  const pid_t station = ::fork();
  if (station == 0) {
    const int fd = ::open(f.device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    ::pause();
    _exit(0);
  }
  ASSERT_GT(station, 0);
  const std::string expected =
      "serial device " + f.device + " is in use by process " + std::to_string(station);
  std::string got;
  for (int i = 0; i < 500 && got.rfind(expected, 0) != 0; ++i) {
    ::usleep(2000);
    got = refusal([&] { PosixSerial::open(f.settings(), f.lockDir); });
  }
  EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
  for (const std::string& text : {binaryPid(station), std::string("garbage\n")}) {
    f.writeLockFile(text);
    EXPECT_EQ(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }).rfind(expected, 0), 0u);
    EXPECT_EQ(f.readLockFile(), text);  // not its to remove
  }
  endChild(station);
}

// A station that is not root cannot look into the first process: a lock file planted
// naming it must not keep the station off the air. (Planted by another user in the
// sticky lock directory, it cannot be removed either: the line is taken without it.)
TEST(PortLock, APlantedLockFileOfTheFirstProcessIsStaleForAStationThatIsNotRoot) {
  LockFixture f;
  const int fd = ::open(f.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::chmod(f.lockDir.c_str(), 01777), 0);
  f.writeLockFile(paddedPid(1));
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    try {
      auto lock = PortLock::take(fd, f.device, f.lockDir);
      const bool ownLockFile = lock->lockFile() == f.lockFile();
      const bool notRemovable = lock->note() == "stale lock file " + f.lockFile() +
                                                    " cannot be removed: Operation not "
                                                    "permitted; the line is locked without it";
      _exit(ownLockFile || notRemovable ? 0 : 2);
    } catch (const Failure&) {
      _exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "0 taken, 1 refused, 2 something else, 3 no other user to be: " << status;
}

// Something that is no lock file at the lock file's name (a FIFO anyone may make in
// /run/lock, a directory, a link) is never opened in a way that waits and never
// followed: the line is the station's by the device's lock, and note() says why there
// is no lock file.
TEST(PortLock, WhatIsNoLockFileIsLeftAloneAndSaid) {
  LockFixture f;
  const std::string outside = f.lockDir + "/outside";
  { std::ofstream(outside) << "keep"; }
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ::mkfifo(f.lockFile().c_str(), 0644); }},
      {"a directory", [&] { ::mkdir(f.lockFile().c_str(), 0755); }},
      {"a symbolic link", [&] { ::symlink(outside.c_str(), f.lockFile().c_str()); }},
  };
  alarm(60);  // an open that waited for a FIFO's writer would hang here
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    {
      auto line = PosixSerial::open(f.settings(), f.lockDir);
      EXPECT_EQ(line->lockNote(), "lock file " + f.lockFile() + " is " + c.what +
                                      ", not a lock file: left as it is; the line is locked "
                                      "without it");
      EXPECT_NE(refusal([&] { PosixSerial::open(f.settings(), f.lockDir); }), "(opened)");
    }
    struct stat st {};
    EXPECT_EQ(::lstat(f.lockFile().c_str(), &st), 0);
    std::filesystem::remove(f.lockFile());
  }
  alarm(0);
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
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
