// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/glyphs.h"

namespace vok {
namespace {

// A pipe standing in for the terminal; reads back everything written.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  std::string drain() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
  int fds_[2] = {-1, -1};
};

// The same screen on a terminal as the console keeps it (ONLCR: LF alone), on a
// terminal that adds nothing (CR LF), and on what is not a terminal: a pipe or a file
// (a journal, `vok232 > log`) gets no clear-screen escapes and LF line ends.
TEST(ScreenOutput, LineEndsAndClearSuitWhereTheScreenGoes) {
  // The LF opening the third text completes the CR before it and adds no line. The LF after
  // printLine("") does make an empty one: the line end printLine() writes does not count as a CR
  // received.
  const auto title = [](PosixScreen& screen) {
    screen.clear();
    screen.printLine("      *** TITLE ***");
    screen.print("from the air\r");
    screen.print("\n\x1b[31mred?");
    screen.printLine("");
    screen.print("\n");
    screen.clear();
    screen.printLine("Waiting");
  };
  struct Case {
    std::string where;
    std::string got;
    std::string expected;
  };
  std::vector<Case> cases;
  for (const bool onlcr : {true, false}) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode clears OPOST, so the master reads just what the screen wrote; with ONLCR back on,
    // the kernel makes each LF a CR LF.
    cfmakeraw(&t);
    if (onlcr) t.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &t);
    {
      PosixScreen screen(slave);
      title(screen);
    }
    close(slave);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, n);
    close(master);
    // Either way the terminal shows one CR LF a line end, never CR CR LF.
    cases.push_back({onlcr ? "terminal with ONLCR" : "terminal without ONLCR", got,
                     "\x1b[H\x1b[2J      *** TITLE ***\r\nfrom the air\r\n\u2190[31mred?\r\n\r\n"
                     "\x1b[H\x1b[2JWaiting\r\n"});
  }
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
      PosixScreen screen(fds[1]);
      title(screen);
    }
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(fds[0]);
    cases.push_back(
        {"pipe", got, "      *** TITLE ***\nfrom the air\n\u2190[31mred?\n\nWaiting\n"});
  }
  {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      PosixScreen screen(fileno(file));
      title(screen);
    }
    std::rewind(file);
    std::string got;
    for (int c; (c = std::fgetc(file)) != EOF;) got += static_cast<char>(c);
    std::fclose(file);
    cases.push_back(
        {"file", got, "      *** TITLE ***\nfrom the air\n\u2190[31mred?\n\nWaiting\n"});
  }
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.where;
}

TEST_F(ScreenTest, WritesEverythingThroughPartialWrites) {
  ASSERT_EQ(fcntl(fds_[1], F_SETFL, O_NONBLOCK), 0);  // writes then come back short
  std::string text;
  // Comes to 208,890 bytes once each CR is an LF, more than a pipe holds by default, so print()
  // can finish only while the reader thread empties it.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r";
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  {
    PosixScreen screen(fds_[1]);
    screen.print(text);
    EXPECT_TRUE(screen.working());
  }
  // Gives the reader its end of file; without it join() would wait for ever. The text is compared
  // only after the join, and -1 keeps TearDown from closing the number again.
  close(fds_[1]);
  fds_[1] = -1;
  reader.join();
  bool lastWasCR = false;
  std::string expected;  // a pipe is not a terminal: LF line ends
  for (const char c : toDisplay(text, lastWasCR))
    if (c != '\r') expected += c;
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(ScreenTest, GoesQuietWhenTheTerminalIsGone) {
  // With no read end left, a write fails with EPIPE. The descriptor opened in its place gives
  // TearDown a valid number to close.
  close(fds_[0]);
  fds_[0] = open("/dev/null", O_RDONLY);
  // By default SIGPIPE would end the whole test program at the first write.
  signal(SIGPIPE, SIG_IGN);  // as installStopHandlers leaves it
  PosixScreen screen(fds_[1]);
  screen.printLine("nobody reads this");
  EXPECT_FALSE(screen.working());
  screen.printLine("nor this");  // and nothing fails
}

}  // namespace
}  // namespace vok
