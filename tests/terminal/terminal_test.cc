// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/posix/keyboard.h"
#include "platform/posix/waiter.h"
#include "support/param_names.h"

namespace vok {
namespace {

enum class Child {
  Sleeping,  // in a long sleepNanos when the signal comes
  Polling,   // reading keys between passes; reports each Ctrl-C it reads
  Throwing,  // at the key '!', an exception nobody catches: a fatal error
};

[[noreturn]] void fatal() { throw std::runtime_error("fatal"); }
void (*volatile gFatal)() = fatal;

// An exception nobody catches, as one escaping main would be.
[[noreturn]] void escapeEverything() noexcept {
  gFatal();
  std::abort();
}

// The station's way out in miniature: raw console, wait, and on a stop signal exit
// with 128 + signal, leaving the restore to the atexit handler.
[[noreturn]] void runChild(const char* console, Child mode, int report) {
  setsid();
  int fd = open(console, O_RDWR);  // the first terminal a session leader opens: its own
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || dup2(fd, 0) < 0) _exit(90);
  installStopHandlers();
  PosixKeyboard keyboard(0);
  PosixWaiter waiter(nullptr, &keyboard);
  if (!keyboard.isTerminal() || write(report, "r", 1) != 1) _exit(91);
  try {
    if (mode == Child::Throwing) {
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      dup2(open("/dev/null", O_WRONLY), 2);  // the runtime's "terminate called" note
      while (keyboard.readKey() != "!") waiter.awaitInput(kNoDeadline);
      escapeEverything();
    }
    for (;;) {
      if (mode == Child::Sleeping) waiter.sleepNanos(55000000000ull);  // 55 seconds
      if (mode == Child::Polling) {
        if (keyboard.readKey() == "\x03" && write(report, "c", 1) != 1) _exit(92);
        waiter.awaitInput(kNoDeadline);
      }
    }
  } catch (const StopRequested& stop) {
    std::exit(128 + stop.signal);
  }
}

bool readByte(int fd, char expected, int ms) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, ms) == 1 && read(fd, &c, 1) == 1 && c == expected;
}

// Waits at most `ms` for the child; kills it when it does not end.
int waitChild(pid_t pid, int ms) {
  int status = 0;
  for (int waited = 0; waited < ms; waited += 5) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct Case {
  int signal;
  Child mode;
};

// "SIGTERM_Sleeping", or "Throwing" for the case without a signal.
std::string caseName(const Case& c) {
  const char* mode = c.mode == Child::Sleeping  ? "Sleeping"
                     : c.mode == Child::Polling ? "Polling"
                                                : "Throwing";
  return c.signal == 0 ? mode : test::signalName(c.signal) + "_" + mode;
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

class TerminalRestoreTest : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalRestoreTest, StopSignalEndsTheStationPromptlyAndRestoresTheConsole) {
  const Case c = GetParam();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string console = ptsname(master);
  int report[2];
  ASSERT_EQ(pipe(report), 0);

  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    runChild(console.c_str(), c.mode, report[1]);
  }
  close(report[1]);
  ASSERT_TRUE(readByte(report[0], 'r', 5000)) << "the child did not start";

  int slave = open(console.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));

  if (c.mode == Child::Polling) {
    // The console's own Ctrl-C is a key, not a signal.
    ASSERT_EQ(write(master, "\x03", 1), 1);
    EXPECT_TRUE(readByte(report[0], 'c', 5000)) << "Ctrl-C did not arrive as a key";
  }
  if (c.signal != 0) kill(pid, c.signal);
  if (c.mode == Child::Throwing) {
    ASSERT_EQ(write(master, "!", 1), 1);
  }

  const int status = waitChild(pid, 5000);
  ASSERT_NE(status, -1) << "the child did not end";
  if (c.mode == Child::Throwing) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
  }

  termios restored{};
  ASSERT_EQ(tcgetattr(slave, &restored), 0);
  EXPECT_TRUE(restored.c_lflag & ECHO);
  EXPECT_TRUE(restored.c_lflag & ICANON);
  EXPECT_TRUE(restored.c_lflag & ISIG);
  EXPECT_TRUE(restored.c_iflag & ICRNL);
  close(slave);
  close(master);
  close(report[0]);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalRestoreTest,
                         ::testing::Values(Case{SIGTERM, Child::Sleeping},
                                           Case{SIGHUP, Child::Polling},
                                           Case{SIGINT, Child::Sleeping},
                                           Case{SIGTERM, Child::Polling}, Case{0, Child::Throwing}),
                         [](const ::testing::TestParamInfo<Case>& i) { return caseName(i.param); });

TEST(TerminalTest, RestoreIsIdempotentAndNoTerminalIsLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(enterRawMode(fds[0]));

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{}, now{};
  tcgetattr(slave, &before);

  ASSERT_TRUE(enterRawMode(slave));
  ASSERT_TRUE(enterRawMode(slave));  // twice: the first settings stay the ones kept
  restoreTerminals();
  restoreTerminals();
  tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);

  // Once restored and forgotten (the descriptor may be reused), later restores leave it.
  ASSERT_TRUE(enterRawMode(slave));
  restoreTerminal(slave);
  tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  termios other = before;
  other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(slave, TCSANOW, &other);
  restoreTerminals();
  tcgetattr(slave, &now);
  EXPECT_FALSE(now.c_lflag & ECHO);

  close(slave);
  close(master);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vok
