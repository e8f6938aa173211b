// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's automatic identification on the sped-up clock: a .READ that
// transmits for more than ten minutes carries "De W1AW" as a line of its own once ten
// minutes have passed since the header; a short reply carries none.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/station_texts.h"

namespace vok::test {
namespace {

TEST(E2eIdentification, TenMinutesIntoALongReadAndNoneInAShortReply) {
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFG\r\n";
  std::string message;
  for (int i = 0; i < 100; ++i) message += line;  // 6400 bytes: about 11.7 minutes on the air

  StationRun st;
  st.writeConfig();
  st.writeFile("LONG", message);
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
  st.sendSerial("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();

  std::size_t from = st.serialCursor();
  st.sendSerial(".HELP\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  EXPECT_EQ(st.serialUpToCursor(from).find("\rDe W1AW\r"), std::string::npos);

  from = st.serialCursor();
  st.sendSerial(".READ LONG\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, std::chrono::seconds(120))) << st.report();
  const std::string reply = st.serialUpToCursor(from);
  const std::size_t id = reply.find("\r\nDe W1AW\r");
  ASSERT_NE(id, std::string::npos) << visible(reply.substr(0, 300));
  EXPECT_EQ(reply.find("\r\nDe W1AW\r", id + 1), std::string::npos);
  // Ten minutes are 10923 ticks; at two ticks a character a line of 64 takes 128, so 85
  // lines (10880 ticks) come before the interval ends and the identification follows the
  // 86th line end. A station slowed by a busy machine falls a little behind its ticks,
  // never ahead, so it may have sent a few lines fewer when the ten minutes are up.
  const std::size_t header = reply.find("::: De W1AW VOK :::\r");
  ASSERT_NE(header, std::string::npos);
  const std::size_t textStart = reply.find("The quick", header);
  EXPECT_EQ((id + 2 - textStart) % line.size(), 0u);
  EXPECT_LE((id + 2 - textStart) / line.size(), 86u);
  EXPECT_GE((id + 2 - textStart) / line.size(), 80u);
  std::string without = reply;
  without.erase(id + 2, 8);
  EXPECT_NE(without.find(message), std::string::npos);

  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r" + kSetup, kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_NE(st.readFile("vok232.log")
                .value_or("")
                .find("Z identification sent (automatic, after 10 minutes of transmission)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vok::test
