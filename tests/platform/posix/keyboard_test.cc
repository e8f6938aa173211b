// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vok {
namespace {

std::string scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// Every key the parser gives from what it was fed, after any held ESC was cut short.
std::vector<std::string> keysOf(const std::string& bytes) {
  KeySequenceParser parser;
  parser.feed(bytes);
  parser.cutShort();
  std::vector<std::string> keys;
  while (parser.hasKey()) keys.push_back(parser.takeKey());
  return keys;
}

TEST(KeySequenceTest, EveryCursorAndFunctionKey) {
  struct Case {
    const char* sequence;
    int scanCode;
  };
  const Case cases[] = {
      {"\x1b[A", 0x48},   {"\x1b[B", 0x50},   {"\x1b[D", 0x4B},   {"\x1b[C", 0x4D},
      {"\x1bOA", 0x48},   {"\x1bOB", 0x50},   {"\x1bOD", 0x4B},   {"\x1bOC", 0x4D},
      {"\x1b[H", 0x47},   {"\x1b[F", 0x4F},   {"\x1bOH", 0x47},   {"\x1bOF", 0x4F},
      {"\x1b[1~", 0x47},  {"\x1b[4~", 0x4F},  {"\x1b[7~", 0x47},  {"\x1b[8~", 0x4F},
      {"\x1b[5~", 0x49},  {"\x1b[6~", 0x51},  {"\x1b[2~", 0x52},  {"\x1b[3~", 0x53},
      {"\x1bOP", 0x3B},   {"\x1bOQ", 0x3C},   {"\x1bOR", 0x3D},   {"\x1bOS", 0x3E},
      {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E},
      {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42},
      {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
      {"\x1b[[A", 0x3B},  {"\x1b[[B", 0x3C},  {"\x1b[[C", 0x3D},  {"\x1b[[D", 0x3E},
      {"\x1b[[E", 0x3F},
  };
  for (const Case& c : cases) {
    const std::string seq = c.sequence;
    EXPECT_EQ(keysOf(seq), std::vector<std::string>{scan(c.scanCode)}) << seq.substr(1);
    // The same sequence with keys around it, and handed over one byte at a time.
    KeySequenceParser parser;
    for (char b : "a" + seq + "b") parser.feed(static_cast<unsigned char>(b));
    EXPECT_EQ(parser.takeKey(), "a");
    EXPECT_EQ(parser.takeKey(), scan(c.scanCode)) << seq.substr(1);
    EXPECT_EQ(parser.takeKey(), "b");
    EXPECT_FALSE(parser.midSequence());
  }
}

TEST(KeySequenceTest, PlainAndControlKeys) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"Hi\r", {"H", "i", "\r"}},
      {"\x01\x02\x03\x05\x13\x1a", {"\x01", "\x02", "\x03", "\x05", "\x13", "\x1a"}},
      {"\x7f", {"\b"}},  // Backspace as the PC gave it
      {"\b", {"\b"}},
      {std::string(1, '\0'), {scan(0x03)}},  // Ctrl-@: never a lone NUL
      {"\x1b", {"\x1b"}},                    // the ESC key
      {"\x1b\x1b", {"\x1b", "\x1b"}},
      {"\x1bx", {"\x1b", "x"}},  // ESC, then a key of its own
      {"\x1b\x1b[A", {"\x1b", scan(0x48)}},
      {"\x1b\r", {"\x1b", "\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.bytes;
}

TEST(KeySequenceTest, UnknownAndBrokenSequencesAreDroppedWhole) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"\x1b[E", {}},    // keypad 5
      {"\x1b[16~", {}},  // a gap in the function keys
      {"\x1b[22~", {}},
      {"\x1b[1;5A", {}},                     // Ctrl-Up
      {"\x1b[200~hi\x1b[201~", {"h", "i"}},  // a paste's brackets
      {"\x1b[?1;2c", {}},                    // a terminal's answer
      {"\x1bOx", {}},
      {"\x1b[[Z", {}},
      {"\x1b[" + std::string(40, '1') + "~", {}},  // overlong
      {"\x1b[" + std::string(40, '1') + "~\x1b[2~", {scan(0x52)}},
      {"\x1b[1\rz", {"\r", "z"}},  // cut by a control byte: that byte stays a key
      {"\x1b[1\x1b[A", {scan(0x48)}},
      {"\x1b[", {}},  // cut short by time
      {"\x1bO", {}},
      {"\x1b[15", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeySequenceTest, HoldsAnIncompleteSequenceUntilItEndsOrIsCutShort) {
  KeySequenceParser parser;
  parser.feed("\x1b");
  EXPECT_TRUE(parser.midSequence());
  EXPECT_FALSE(parser.hasKey());
  parser.feed("[2");
  EXPECT_FALSE(parser.hasKey());
  parser.feed("4~");
  EXPECT_EQ(parser.takeKey(), scan(0x86));
  EXPECT_FALSE(parser.midSequence());
  EXPECT_EQ(parser.takeKey(), "");
}

// A pseudo-terminal standing in for the SysOp's console.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void type(const std::string& s) const {
    ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  int master = -1;
  int slave = -1;
};

double nowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads keys until `count` have come or two seconds have passed.
std::vector<std::string> readKeys(PosixKeyboard& keyboard, std::size_t count) {
  std::vector<std::string> keys;
  for (double end = nowSeconds() + 2; keys.size() < count && nowSeconds() < end;) {
    std::string k = keyboard.readKey();
    if (k.empty())
      usleep(1000);
    else
      keys.push_back(k);
  }
  return keys;
}

TEST(PosixKeyboardTest, TerminalKeysArriveRawAndTheTerminalIsRestored) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    PosixKeyboard keyboard(pty.slave);
    EXPECT_TRUE(keyboard.isTerminal());
    EXPECT_EQ(keyboard.pollFd(), pty.slave);
    EXPECT_EQ(keyboard.readKey(), "");

    // Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S would be eaten by the line discipline, a CR
    // turned into LF, and a line held back until its end, were the terminal not raw.
    pty.type("\x03\x1a\x1c\x13\x11\r\x1b[Bq\x7f");
    const std::vector<std::string> expected = {"\x03", "\x1a",     "\x1c", "\x13", "\x11",
                                               "\r",   scan(0x50), "q",    "\b"};
    EXPECT_EQ(readKeys(keyboard, expected.size()), expected);

    // Nothing was echoed back to the terminal.
    char echo[64];
    int flags = fcntl(pty.master, F_GETFL);
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
    EXPECT_EQ(read(pty.master, echo, sizeof echo), -1);
    fcntl(pty.master, F_SETFL, flags);

    // A lone ESC becomes the ESC key once nothing has followed it for a while.
    pty.type("\x1b");
    const double start = nowSeconds();
    EXPECT_EQ(readKeys(keyboard, 1), std::vector<std::string>{"\x1b"});
    EXPECT_GE(nowSeconds() - start, kEscapeWaitMs / 1000.0 * 0.9);
    EXPECT_FALSE(keyboard.atEnd());
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(PosixKeyboardTest, HungUpTerminalEndsTheKeyboard) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  PosixKeyboard keyboard(pty.slave);
  EXPECT_EQ(keyboard.readKey(), "");
  EXPECT_FALSE(keyboard.atEnd());
  close(pty.master);  // what a closed terminal window looks like
  pty.master = -1;
  EXPECT_EQ(keyboard.readKey(), "");
  EXPECT_TRUE(keyboard.atEnd());
  EXPECT_EQ(keyboard.pollFd(), -1);
}

TEST(PosixKeyboardTest, InputThatIsNoTerminalGivesItsBytesAsTheyAreUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PosixKeyboard keyboard(fds[0]);
  EXPECT_FALSE(keyboard.isTerminal());
  EXPECT_EQ(keyboard.readKey(), "");  // nothing yet, but more may come
  EXPECT_FALSE(keyboard.atEnd());
  EXPECT_EQ(keyboard.pollFd(), fds[0]);

  const std::string bytes("a\x1b[A\x7f\0\r", 7);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), 7);
  close(fds[1]);
  std::string got;
  for (std::string k; !(k = keyboard.readKey()).empty();) {
    EXPECT_EQ(k.size(), 1u);
    got += k;
  }
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(keyboard.atEnd());
  EXPECT_EQ(keyboard.pollFd(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keyboard.readKey(), "");
  close(fds[0]);
}

TEST(PosixKeyboardTest, EmptyInputEndsAtOnce) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  PosixKeyboard keyboard(fd);
  EXPECT_EQ(keyboard.readKey(), "");
  EXPECT_TRUE(keyboard.atEnd());
  EXPECT_EQ(keyboard.pollFd(), -1);
  close(fd);
}

}  // namespace
}  // namespace vok
