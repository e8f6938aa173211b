// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's automatic identification on the sped-up clock: a .READ that
// transmits for more than ten minutes carries "De W1AW" as a line of its own once ten
// minutes have passed since the header; a short reply carries none. And Ctrl-B with an
// id.txt that gives no line to send: the notice, and the station goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

TEST(E2eIdentification, TenMinutesIntoALongReadAndNoneInAShortReply) {
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFG\r\n";
  std::string message;
  for (int i = 0; i < 100; ++i) message += line;  // 6400 bytes: about 11.7 minutes on the air

  StationRun st;
  st.writeConfig();
  st.writeFile("LONG", message);
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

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

TEST(E2eIdentification, AnIdFileWithNoLineIsTakenAsMissing) {
  StationRun st;
  st.writeConfig();
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  const std::string id = st.dir() + "/id.txt";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"empty", [&] { st.writeFile("id.txt", ""); }},
      {"a lone Ctrl-Z", [&] { st.writeFile("id.txt", "\x1a"); }},
      {"a FIFO", [&] { ::unlink(id.c_str()), ::mkfifo(id.c_str(), 0644); }},
      {"a directory", [&] { ::unlink(id.c_str()), ::mkdir(id.c_str(), 0755); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::size_t from = st.serialCursor();
    st.typeKeys("\x02");
    ASSERT_TRUE(st.awaitConsole("\r\n\r\nID file not found\r\n\r\n")) << st.report();
    ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
    ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
    EXPECT_EQ(st.serialUpToCursor(from), kSetup);  // nothing of it on the air
    ::rmdir(id.c_str());
  }
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

}  // namespace
}  // namespace vok::test
