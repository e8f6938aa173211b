// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic identification: a transmission that has gone the interval without the
// callsign carries "De <callsign>" as a line of its own at its next line end.
#include <gtest/gtest.h>

#include "link/controller.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

constexpr int kLines = 150;
const std::string kLine = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFG";

std::string longMessage() {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += kLine + "\r\n";
  return text;  // 9600 bytes: 19200 ticks at two a character, about 17.6 minutes
}

// Reads the long message over the air with the given interval; returns the fixture.
void readLong(StationFixture& f, int minutes, bool local = false) {
  f.st.options.identifyMinutes = minutes;
  f.files.files["LONG"] = longMessage();
  if (local) {
    f.key(std::string(1, kCtrlA));
    f.waiter.then([&f] { f.keyboard.type(".READ LONG\r"); });
  } else {
    f.air("VOK1AW\r");
    f.air(".READ LONG\r");
  }
  f.exitKey();
  f.waiter.passLimit = 2;
  EXPECT_THROW(f.run(), ScriptEnded);
}

// Where each "De W1AW" line went out in the byte stream.
std::vector<std::size_t> identifications(const FakeSerial& serial) {
  std::vector<std::size_t> at;
  const std::string bytes = serial.bytes();
  for (std::size_t i = bytes.find("\nDe W1AW\r"); i != std::string::npos;
       i = bytes.find("\nDe W1AW\r", i + 1))
    at.push_back(i + 1);
  return at;
}

TEST(AutomaticIdentification, TheIntervalCountsFromTheLastCallsignAndEndsAtALineEnd) {
  StationFixture f;
  readLong(f, 10);
  const std::vector<std::size_t> ids = identifications(f.serial);
  ASSERT_EQ(ids.size(), 1u) << f.serial.transcript(false).substr(0, 400);
  const std::string bytes = f.serial.bytes();
  // The header of the .READ's key-up was the last callsign before it.
  const std::size_t header = bytes.rfind("::: De W1AW VOK :::", ids[0]);
  ASSERT_NE(header, std::string::npos);
  const std::uint64_t headerTick = f.serial.written[header].tick;
  const std::uint64_t idTick = f.serial.written[ids[0]].tick;
  const std::uint32_t interval = identifyIntervalTicks(10);
  EXPECT_EQ(interval, 10923u);  // ten minutes at 1193180/65536 ticks a second
  EXPECT_GE(idTick - headerTick, interval);
  // It waited for the line end that came first after the interval: one line of text
  // (64 bytes, 128 ticks) at most.
  EXPECT_LT(idTick - headerTick, interval + 2 * (kLine.size() + 2) + 2);
  EXPECT_EQ(bytes.substr(ids[0] - 2, 2 + 8 + kLine.size()), "\r\nDe W1AW\r" + kLine);
  // The message itself arrived whole around it.
  std::string without = bytes;
  without.erase(ids[0], 8);
  EXPECT_NE(without.find(longMessage()), std::string::npos);
  EXPECT_NE(f.screen.text.find("G\rDe W1AW\n"), std::string::npos);
}

TEST(AutomaticIdentification, ShorterIntervalsRepeatAndZeroNeverIdentifies) {
  struct Case {
    int minutes;
    std::size_t expected;  // 19200 ticks of text: floor(19200 / interval), about
  };
  for (const Case& c : {Case{0, 0}, Case{5, 3}, Case{10, 1}, Case{20, 0}}) {
    SCOPED_TRACE(c.minutes);
    StationFixture f;
    readLong(f, c.minutes);
    EXPECT_EQ(identifications(f.serial).size(), c.expected);
  }
}

TEST(AutomaticIdentification, ALocalLoginSendsNoneAndAShortReplyIsUnchanged) {
  StationFixture local;
  readLong(local, 1, true);
  EXPECT_EQ(local.serial.bytes().find("De W1AW"), std::string::npos)
      << local.serial.transcript(false).substr(0, 1200);

  // The banner and the help text, each well under ten minutes: unchanged.
  StationFixture f;
  f.st.options.identifyMinutes = 10;
  f.air("VOK1AW\r");
  f.air(".HELP\r");
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  EXPECT_TRUE(identifications(f.serial).empty());
  EXPECT_EQ(f.serial.bytes().find("\rDe W1AW\r"), std::string::npos);
}

TEST(AutomaticIdentification, AChatIdentifiesAtTheSysopsLineEndOnceTheIntervalIsUp) {
  // The transmitter stays keyed from the page through the whole chat.
  struct Case {
    std::uint32_t chatTicks;  // how long the SysOp has chatted before the line end
    bool identifies;
  };
  for (const Case& c : {Case{600, false}, Case{identifyIntervalTicks(10), true}}) {
    SCOPED_TRACE(c.chatTicks);
    StationFixture f;
    f.st.options.identifyMinutes = 10;
    f.air("VOK1AW\r");
    f.air(".TALK\r");
    f.key(" ");
    f.waiter.then([&f, &c] {
      f.clock.advance(c.chatTicks);
      f.keyboard.type("hello\rthere");
    });
    f.key(std::string(1, kCtrlA));
    f.waiter.passLimit = 2;
    EXPECT_THROW(f.run(), ScriptEnded);
    const std::string bytes = f.serial.bytes();
    const std::size_t chat = bytes.find("hello\r");
    ASSERT_NE(chat, std::string::npos) << f.serial.transcript(false);
    const std::string expected = c.identifies ? "hello\rDe W1AW\rthere" : "hello\rthere\r";
    EXPECT_EQ(bytes.substr(chat, expected.size()), expected);
  }
}

}  // namespace
}  // namespace vok::test
