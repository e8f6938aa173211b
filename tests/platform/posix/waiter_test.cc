// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

#include "controller/pty.h"
#include "platform/posix/keyboard.h"

namespace vok {
namespace {

// Checks that PosixWaiter sleeps for the full time asked, wakes for input on its two devices and
// does not spin meanwhile. Pseudo-terminals stand in for the devices: bytes written to the master
// become readable on the slave, which the waiter polls before calling onReadable. Elapsed time is
// judged on the monotonic clock, and busy waiting shows up as thread CPU time that is large beside
// it.
double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A device on a raw pseudo-terminal; `consume` says whether onReadable takes the bytes
// in (as the serial line does) or leaves them (as the keyboard may).
class PtyDevice : public Pollable {
 public:
  explicit PtyDevice(bool consume) : consume_(consume) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // A failure here leaves slave at -1, the same value pollFd reports for a device that is gone.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    // In canonical mode the terminal would hold a lone "k" back until a newline, and poll would
    // not see it.
    controller::makeRaw(t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ~PtyDevice() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int pollFd() const override { return slave; }
  void onReadable() override {
    ++wakes;
    if (!consume_) return;
    char buf[256];
    // The slave is opened without O_NONBLOCK, so this read would block if nothing were pending.
    ssize_t n = read(slave, buf, sizeof buf);
    if (n > 0) received.append(buf, n);
  }
  void send(const std::string& s) const {
    // A failed ASSERT returns from send only; the calling test carries on.
    ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }

  int master = -1;
  int slave = -1;
  int wakes = 0;
  std::string received;

 private:
  bool consume_;
};

// A device that is gone.
struct GoneDevice : Pollable {
  int pollFd() const override { return -1; }
  void onReadable() override { ++wakes; }
  int wakes = 0;
};

// Wall time and this thread's CPU time of running `body` until `wall` seconds passed.
template <typename Body>
std::pair<double, double> measure(double wall, Body body) {
  // The time is checked only between calls, so the last call may run past `wall`; the elapsed time
  // returned includes that overrun.
  const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
  const double t0 = seconds(CLOCK_MONOTONIC);
  while (seconds(CLOCK_MONOTONIC) - t0 < wall) body();
  return {seconds(CLOCK_MONOTONIC) - t0, seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0};
}

constexpr std::uint64_t kMs = 1000000;

TEST(PosixWaiterTest, SleepNanosSleepsAndIgnoresWaitingKeys) {
  PtyDevice serial(true), keyboard(false);
  ASSERT_GE(serial.slave, 0);
  ASSERT_GE(keyboard.slave, 0);
  keyboard.send("keys nobody reads");
  PosixWaiter waiter(&serial, &keyboard);
  int calls = 0;
  auto [wall, cpu] = measure(0.2, [&] {
    waiter.sleepNanos(54 * kMs);
    ++calls;
  });
  // Sleeps begin at about 0, 54, 108 and 162 ms, so four calls are expected; returning early for
  // the unread keys would give many more.
  EXPECT_LE(calls, 5);  // each sleeps 54 ms
  EXPECT_LT(cpu, wall * 0.2) << "cpu " << cpu << " s of " << wall << " s";
  EXPECT_EQ(keyboard.wakes, 0);
  EXPECT_EQ(serial.wakes, 0);
}

TEST(PosixWaiterTest, WaitsAreNeverShortOfTheirTimeWhenNothingArrives) {
  // Times that are not whole milliseconds: the rest after the poll is slept too.
  PtyDevice serial(true), keyboard(false);
  PosixWaiter waiter(&serial, &keyboard);
  // Cut to whole milliseconds, these would last only 109, 0 and 3 ms, each too short.
  for (std::uint64_t nanos : {std::uint64_t{109863282}, std::uint64_t{700000}, 3 * kMs + 1}) {
    const double t0 = seconds(CLOCK_MONOTONIC);
    waiter.sleepNanos(nanos);
    EXPECT_GE(seconds(CLOCK_MONOTONIC) - t0, static_cast<double>(nanos) / 1e9) << nanos;
    const std::uint64_t spent = waiter.awaitInput(nanos);
    EXPECT_GE(spent, nanos);
  }
  EXPECT_EQ(serial.wakes + keyboard.wakes, 0);
}

TEST(PosixWaiterTest, AwaitInputEndsAtOnceForAKeyOrACharacter) {
  PtyDevice serial(true), keyboard(false);
  PosixWaiter waiter(&serial, &keyboard);
  keyboard.send("k");
  EXPECT_LT(waiter.awaitInput(kNoDeadline), 500 * kMs);  // not the second it may block for
  EXPECT_EQ(keyboard.wakes, 1);

  // The "k" is still unread, so both devices are readable now and the serial one must be served
  // all the same.
  serial.send("abc");
  EXPECT_LT(waiter.awaitInput(10000 * kMs), 500 * kMs);
  EXPECT_EQ(serial.received, "abc");
}

TEST(PosixWaiterTest, AwaitInputEndsWhenTheKeyboardDecidesALoneEscape) {
  PtyDevice terminal(false);
  PosixKeyboard keyboard(terminal.slave);
  PosixWaiter waiter(nullptr, &keyboard);
  terminal.send("\x1b");
  std::string key;
  std::uint64_t spent = 0;
  // An escape may begin a longer key sequence, so readKey can come back empty at first; ten passes
  // bound the retries.
  for (int pass = 0; pass < 10 && key.empty(); ++pass) {
    spent += waiter.awaitInput(kNoDeadline);
    key = keyboard.readKey();
  }
  EXPECT_EQ(key, "\x1b");
  EXPECT_LT(spent, 500 * kMs);  // the keyboard's 50 ms, not the wait's second
}

TEST(PosixWaiterTest, SleepNanosWakesWhenTheLineReceives) {
  PtyDevice serial(true);
  PosixWaiter waiter(&serial, nullptr);
  std::thread sender([&] {
    usleep(50000);
    serial.send("RYRY");
  });
  const double t0 = seconds(CLOCK_MONOTONIC);
  waiter.sleepNanos(11000 * kMs);  // unless the line wakes it
  const double slept = seconds(CLOCK_MONOTONIC) - t0;
  // Joined before the checks, because destroying a joinable thread terminates the program.
  sender.join();
  EXPECT_LT(slept, 3.0);
  EXPECT_GE(serial.wakes, 1);
  // The wait may end before all four characters are in, so only the first is certain.
  EXPECT_EQ(serial.received.substr(0, 1), "R");
}

TEST(PosixWaiterTest, WithoutDevicesItStillSleeps) {
  GoneDevice gone;
  // The casts give both list elements one type; the serial device is absent first as a null
  // pointer, then as descriptor -1.
  for (Pollable* serial : {static_cast<Pollable*>(nullptr), static_cast<Pollable*>(&gone)}) {
    PosixWaiter waiter(serial, &gone);
    const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double t0 = seconds(CLOCK_MONOTONIC);
    waiter.sleepNanos(109863282);
    for (int i = 0; i < 10; ++i) waiter.awaitInput(5 * kMs);
    const double wall = seconds(CLOCK_MONOTONIC) - t0;
    // About 110 ms of sleep plus ten waits of 5 ms: at least 160 ms or so.
    EXPECT_GE(wall, 0.109863282 + 10 * 0.005);
    EXPECT_LT(seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall * 0.2);
  }
  EXPECT_EQ(gone.wakes, 0);
}

}  // namespace
}  // namespace vok
