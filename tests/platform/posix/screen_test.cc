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

TEST(GlyphTest, BytesShowAsTheirPcGlyphs) {
  struct Case {
    unsigned char byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1A, "\u2192"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},       {' ', " "},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC9, "\u2554"},
      {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphFor(c.byte), c.glyph) << int(c.byte);
}

TEST(GlyphTest, NoByteReachesTheTerminalAsAControlOrEightBitByte) {
  for (int b = 0; b < 256; ++b) {
    const std::string glyph = glyphFor(static_cast<unsigned char>(b));
    ASSERT_FALSE(glyph.empty()) << b;
    const auto lead = static_cast<unsigned char>(glyph[0]);
    EXPECT_TRUE((lead >= 0x20 && lead < 0x7F) || (lead >= 0xC2 && lead <= 0xEF)) << b;
    for (unsigned char c : glyph.substr(1)) EXPECT_EQ(c & 0xC0, 0x80) << b;  // continuation
  }
}

TEST(GlyphTest, DisplayKeepsLineEndsBackspaceTabAndBell) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Hello, world! 0123 ~", "Hello, world! 0123 ~"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"\b\t\a", "\b\t\a"},
      {"\x1b[2J", "\u2190[2J"},
      {std::string("x\0y", 3), "x y"},
      {"\x80\xff\x7f", "\u00C7\u00A0\u2302"},
      {"\x0c\x0b\x0e", "\u2640\u2642\u266B"},
  };
  for (const Case& c : cases) {
    bool lastWasCR = false;
    EXPECT_EQ(toDisplay(c.text, lastWasCR), c.shown) << c.text;
  }
}

TEST(GlyphTest, LineFeedAfterCarriageReturnOfThePreviousText) {
  bool lastWasCR = false;
  EXPECT_EQ(toDisplay("line\r", lastWasCR), "line\r\n");
  EXPECT_TRUE(lastWasCR);
  EXPECT_EQ(toDisplay("\nnext", lastWasCR), "next");
  EXPECT_FALSE(lastWasCR);
  EXPECT_EQ(toDisplay("\n", lastWasCR), "\r\n");
}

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
  close(fds_[0]);
  fds_[0] = open("/dev/null", O_RDONLY);
  signal(SIGPIPE, SIG_IGN);  // as installStopHandlers leaves it
  PosixScreen screen(fds_[1]);
  screen.printLine("nobody reads this");
  EXPECT_FALSE(screen.working());
  screen.printLine("nor this");  // and nothing fails
}

}  // namespace
}  // namespace vok
