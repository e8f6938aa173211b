// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/harness_io.h"

namespace vok {
namespace {

// A pseudo-terminal pair: the station opens the slave by its path; the test plays the
// controller on the master.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
  }
  ~Pty() {
    closeMaster();
    std::error_code ignored;
    std::filesystem::remove_all(lockDir, ignored);
  }
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What reaches the master within a second, up to `count` bytes.
  std::string receive(std::size_t count) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master = -1;
  std::string path;
  // The line's lock files go here, not to /run/lock: a pseudo-terminal's number comes
  // round again while another test still holds the line whose far end it closed.
  std::string lockDir = test::makeScratchDir("vok-serial-lock");
};

SerialSettings on(const Pty& pty, int speed = 1200, char parity = 'E', int dataBits = 7,
                  int stopBitsTimes2 = 2) {
  return SerialSettings{pty.path, speed, parity, dataBits, stopBitsTimes2};
}

// Lets the line take what arrives until `done` holds or a second has passed.
bool pumpUntil(PosixSerial& line, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!done() && std::chrono::steady_clock::now() < until) {
    pollfd p{line.pollFd(), line.pollEvents(), 0};
    if (::poll(&p, 1, 20) > 0) line.onReadable();
  }
  return done();
}

// Lets the line take everything until nothing more arrives for 100 ms.
void pumpUntilQuiet(PosixSerial& line) {
  for (;;) {
    pollfd p{line.pollFd(), line.pollEvents(), 0};
    if (::poll(&p, 1, 100) <= 0) return;
    line.onReadable();
  }
}

int codeOf(const std::function<void()>& call, std::string* detail = nullptr) {
  try {
    call();
  } catch (const Failure& f) {
    if (detail) *detail = f.detail;
    return f.code;
  }
  return 0;
}

TEST(PosixSerial, OpenAppliesTheSettingsAPseudoTerminalKeeps) {
  // A pseudo-terminal always reports 8 bits without parity; speed, odd/mark/space and
  // stop bits it keeps (the full frame is checked on lineTermios).
  const struct {
    int speed;
    char parity;
    int stopBitsTimes2;
    speed_t constant;
    tcflag_t kept;  // PARODD, CMSPAR, CSTOPB
  } cases[] = {
      {1800, 'M', 4, B1800, PARODD | CMSPAR | CSTOPB},
      {75, 'S', 3, B75, CMSPAR | CSTOPB},
      {19200, 'O', 2, B19200, PARODD},
      {300, 'E', 2, B300, 0},
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    auto line = PosixSerial::open(on(pty, c.speed, c.parity, 7, c.stopBitsTimes2), pty.lockDir);
    termios t{};
    ASSERT_EQ(::tcgetattr(line->fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.constant) << c.speed;
    EXPECT_EQ(cfgetispeed(&t), c.constant) << c.speed;
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.kept) << c.parity;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(t.c_iflag & PARMRK, 0u);
    EXPECT_EQ(line->pollFd(), line->fd());
  }
}

TEST(PosixSerial, EveryByteValuePassesUnchangedBothWays) {
  Pty pty;
  auto line = PosixSerial::open(on(pty, 9600, 'N', 8, 2), pty.lockDir);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);

  for (unsigned char b : all) line->writeByte(b);
  EXPECT_EQ(pty.receive(all.size()), all);

  pty.send(all);
  ASSERT_TRUE(pumpUntil(*line, [&] { return line->charsWaiting() == all.size(); }));
  std::string got;
  while (line->charsWaiting() > 0) got += static_cast<char>(line->readChar());
  EXPECT_EQ(got, all);  // \377 arrives doubled from the kernel and is taken as one
}

TEST(PosixSerial, MoreThan512ArrivingFillTheRingAndTheRestWaitsUnlost) {
  Pty pty;
  auto line = PosixSerial::open(on(pty), pty.lockDir);
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>('A' + i % 26);
  pty.send(bytes);
  pumpUntilQuiet(*line);
  EXPECT_EQ(line->charsWaiting(), kReceiveRingSize);
  EXPECT_EQ(line->pollEvents(), 0);  // a full ring is polled for a hang-up alone: waits sleep
  std::string got;
  while (line->charsWaiting() > 0) got += static_cast<char>(line->readChar());
  EXPECT_EQ(got, bytes);  // the rest waited in the kernel, in order
}

// The line lost: a failure of code 68 marked lineLost, naming the device.
bool isLineLost(const std::function<void()>& call, std::string* detail = nullptr) {
  try {
    call();
  } catch (const Failure& f) {
    if (detail) *detail = f.detail;
    return f.lineLost && f.code == code::kDeviceUnavailable;
  }
  return false;
}

TEST(PosixSerial, HangUpKeepsWhatWasReceivedThenReportsTheLineLost) {
  Pty pty;
  auto line = PosixSerial::open(on(pty), pty.lockDir);
  pty.send("abc");
  ASSERT_TRUE(pumpUntil(*line, [&] { return line->charsWaiting() == 3; }));
  pty.closeMaster();

  // The wait that finds the hang-up with characters still in the ring does not report
  // it yet: they are read first.
  ASSERT_TRUE(pumpUntil(*line, [&] { return line->hungUp(); }));
  EXPECT_EQ(line->charsWaiting(), 3u);
  EXPECT_EQ(line->readChar(), 'a');

  std::string detail;
  EXPECT_TRUE(isLineLost([&] { line->writeByte('x'); }, &detail));
  EXPECT_EQ(detail, "serial device " + pty.path + " hung up (gone away)");
  EXPECT_TRUE(isLineLost([&] { line->writeByte('y'); }));
  // A later wait wakes at once and reports it, though the ring still holds "bc": a
  // station that waits is not reading them.
  pollfd p{line->pollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(isLineLost([&] { line->onReadable(); }));
  EXPECT_EQ(line->charsWaiting(), 2u);
  EXPECT_EQ(line->readChar(), 'b');
  EXPECT_EQ(line->readChar(), 'c');
  // Everything received has been read: now the line itself says it is lost.
  EXPECT_TRUE(isLineLost([&] { line->charsWaiting(); }));
}

TEST(PosixSerial, AWaitThatFindsTheHangUpWithNothingReceivedReportsTheLineLost) {
  Pty pty;
  auto line = PosixSerial::open(on(pty), pty.lockDir);
  pty.closeMaster();
  pollfd p{line->pollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_TRUE(isLineLost([&] { line->onReadable(); }));
  // Every later wait wakes at once and says so again.
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(isLineLost([&] { line->onReadable(); }));
}

TEST(PosixSerial, AHangUpWhileTheRingIsFullIsNoticedByTheWaits) {
  Pty pty;
  auto line = PosixSerial::open(on(pty), pty.lockDir);
  pty.send(std::string(600, 'A'));
  pumpUntilQuiet(*line);
  ASSERT_EQ(line->pollEvents(), 0);
  pty.closeMaster();
  // A wait for nothing but a hang-up wakes for it...
  pollfd p{line->pollFd(), line->pollEvents(), 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  line->onReadable();  // the wait that finds it leaves the ring to be read
  EXPECT_TRUE(line->hungUp());
  // ...and the next one reports the line lost, the ring still full.
  p = pollfd{line->pollFd(), line->pollEvents(), 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(isLineLost([&] { line->onReadable(); }));
  EXPECT_EQ(line->charsWaiting(), kReceiveRingSize);
}

TEST(PosixSerial, WriteAfterTheFarEndClosedReportsTheLineLost) {
  Pty pty;
  auto line = PosixSerial::open(on(pty), pty.lockDir);
  pty.closeMaster();
  EXPECT_TRUE(isLineLost([&] { line->writeByte('x'); }));
  EXPECT_TRUE(line->hungUp());
  // The next wait wakes at once and reports it too.
  pollfd p{line->pollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(isLineLost([&] { line->onReadable(); }));
}

TEST(PosixSerial, ClosingRestoresTheDevicesOriginalSettings) {
  Pty pty;
  // A second descriptor on the slave watches its settings across the line's life.
  const int watch = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(watch, &before), 0);
  {
    auto line = PosixSerial::open(on(pty, 1800, 'M', 7, 4), pty.lockDir);
    termios during{};
    ::tcgetattr(watch, &during);
    EXPECT_NE(during.c_lflag, before.c_lflag);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  ::close(watch);
}

TEST(PosixSerial, OpenFailuresNameTheDevice) {
  const struct {
    const char* device;
    int code;
    const char* detail;
  } cases[] = {
      {"/dev/vok232-no-such-port", code::kDeviceUnavailable,
       "serial device /dev/vok232-no-such-port is not there"},
      {"/nonexistent/dir/ttyUSB0", code::kDeviceUnavailable,
       "serial device /nonexistent/dir/ttyUSB0 is not there"},
      {"/dev/null", code::kDeviceUnavailable, "/dev/null is not a serial device"},
  };
  for (const auto& c : cases) {
    std::string detail;
    EXPECT_EQ(codeOf(
                  [&] {
                    PosixSerial::open(SerialSettings{c.device, 300, 'E', 7, 2});
                  },
                  &detail),
              c.code)
        << c.device;
    EXPECT_EQ(detail, c.detail);
  }
}

// A device the station's user may not open: the failure says which group may, and how
// to join it. Root opens anything, so the open is tried by a child that has become
// nobody.
TEST(PosixSerial, PermissionDeniedNamesTheGroupThatMayOpenTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const auto gidOf = [](const char* name) -> gid_t {
    const group* g = ::getgrnam(name);
    return g != nullptr ? g->gr_gid : 0;
  };
  struct Case {
    gid_t owner;
    std::string says;
  };
  std::vector<Case> cases = {{0, "the group dialout"}};
  if (const gid_t dialout = gidOf("dialout")) cases.push_back({dialout, "the group dialout"});
  if (const gid_t tty = gidOf("tty")) cases.push_back({tty, "the group tty"});
  for (const Case& c : cases) {
    char path[] = "/tmp/vok-serial-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chown(path, 0, c.owner), 0);
    ASSERT_EQ(::chmod(path, 0660), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      std::string detail = "the child could not become nobody";
      if (::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
          ::setuid(nobody->pw_uid) == 0) {
        const int code = codeOf(
            [&] {
              PosixSerial::open(SerialSettings{path, 300, 'E', 7, 2});
            },
            &detail);
        detail = std::to_string(code) + " " + detail;
      }
      (void)!::write(out[1], detail.data(), detail.size());
      _exit(0);
    }
    ::close(out[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    ::unlink(path);
    EXPECT_EQ(got, std::to_string(code::kPermissionDenied) + " serial device " + path +
                       " cannot be opened: Permission denied; serial devices are for the "
                       "members of " +
                       c.says + ": add the station's user to it (sudo usermod -aG " +
                       c.says.substr(std::string("the group ").size()) +
                       " $USER) and log in again");
  }
}

}  // namespace
}  // namespace vok
