// SPDX-License-Identifier: GPL-3.0-or-later
// The real station controlled from afar through its control socket, beside the real
// controller stand-in on pseudo-terminals: off the air in the middle of a long .READ
// (unkeyed within a character, no logon answered until on the air again, the feed and
// the file saying so), and a page answered with a chat both ways, then the session ended
// by vok232ctl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>

#include "client/control_client.h"
#include "support/e2e.h"
#include "support/e2e_standin.h"
#include "support/feed_reader.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const seconds kReply{60};

// The station on the stand-in's link, with its control socket and its feed, past the
// title screen; then the remote logged on.
void startAndLogOn(StationRun& st, StandinRun& sa, int speed) {
  sa.writeStationConfig();
  ASSERT_TRUE(sa.start({"--air-port", "0", "--rate", "0", "--raw-air", "--verbose"}))
      << sa.report();
  ASSERT_TRUE(sa.connectAir()) << sa.report();
  st.setArguments(
      {"--control=" + sa.dir() + "/control.sock", "--publish=" + sa.dir() + "/station.sock"});
  st.setTimeSpeed(speed);
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << sa.report();
  st.typeKeys(" ");
  ASSERT_TRUE(sa.awaitErr("command \"EAS OFF\"", kReply)) << sa.report();
  sa.sendAir("VOK1AW\r\n");
  ASSERT_TRUE(sa.awaitErr("key-down", kReply)) << sa.report();
}

// Ends the station as its service does, so it leaves no lock file of its port behind.
void stop(StationRun& st) {
  st.signal(SIGTERM);
  EXPECT_TRUE(st.awaitExit()) << st.report();
}

// A request to the running station, its streams drained while it waits for the reply.
std::string ask(StandinRun& sa, const std::string& verb, const std::string& text = "") {
  auto reply = std::async(std::launch::async, [&] {
    return client::request(sa.dir() + "/control.sock", verb, text, "e2e test");
  });
  while (reply.wait_for(milliseconds(0)) != std::future_status::ready) sa.drainFor(milliseconds(2));
  return reply.get();
}

TEST(E2eControl, OffTheAirInALongReadUnkeysAtOnceAndNoLogonIsAnsweredUntilOnAir) {
  StationRun st;
  StandinRun sa(st);
  std::string message;
  for (int i = 0; i < 400; ++i) message += static_cast<char>('A' + i % 26);
  st.writeFile("LONG", message);
  // A quarter of real speed: a character of the reply lasts about 27 ms.
  ASSERT_NO_FATAL_FAILURE(startAndLogOn(st, sa, 4));
  FeedReader feed(sa.dir() + "/station.sock");
  ASSERT_TRUE(feed.connected());

  sa.sendAir(".READ LONG\r\n");
  ASSERT_TRUE(sa.awaitHeard(message.substr(0, 40), kReply)) << sa.report();
  const std::size_t before = heardOf(sa.heard(), message);
  EXPECT_EQ(ask(sa, "off-air"), "ok");
  ASSERT_TRUE(sa.awaitErr("key-down: receiving", kReply)) << sa.report();
  sa.drainFor(milliseconds(500));
  const std::size_t after = heardOf(sa.heard(), message);
  // The one in flight as the request came, and one the reading of the air lagged behind.
  EXPECT_LE(after - before, 2u) << "heard " << before << " then " << after << "\n" << sa.report();
  EXPECT_LT(after, message.size() / 2);
  ASSERT_TRUE(st.awaitConsole("** Caller dropped: the station is off the air **", kReply))
      << sa.report();
  ASSERT_TRUE(st.awaitConsole("Ctrl-O: Back On The Air", kReply)) << sa.report();
  EXPECT_EQ(ask(sa, "status"), "ok state=idle air=off");
  EXPECT_NE(st.readFile("offair.txt").value_or("").find(", by e2e test\r\n"), std::string::npos);

  // A logon off the air is heard and not answered: nothing goes on the air.
  const std::size_t heardBefore = sa.heard().size();
  sa.sendAir("VOK1AW\r\n");
  ASSERT_TRUE(st.awaitConsole("Logon not answered: off the air", kReply)) << sa.report();
  sa.drainFor(milliseconds(1000));
  EXPECT_EQ(sa.heard().size(), heardBefore) << sa.report();

  EXPECT_EQ(ask(sa, "on-air"), "ok");
  EXPECT_FALSE(st.readFile("offair.txt"));
  sa.sendAir("VOK1AW\r\n");
  ASSERT_TRUE(sa.awaitHeard("W1AW VOK Online at", kReply)) << sa.report();

  // The feed said each change, and who asked.
  std::vector<std::string> air;
  for (const auto& r : feed.records())
    if (r.value("type", "") == "air") air.push_back(r.value("air", "") + " " + r.value("by", ""));
  EXPECT_EQ(air, (std::vector<std::string>{"off e2e test", "on e2e test"}));
  const std::string log = st.readFile("vok232.log").value_or("");
  for (const char* event :
       {"Z off the air (via e2e test, uid ", "Z caller dropped: the station is off the air\n",
        "Z logon not answered: off the air\n", "Z on the air (via e2e test, uid "})
    EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
  stop(st);
}

TEST(E2eControl, APageIsAnsweredAndTheChatGoesBothWaysThroughTheSocket) {
  StationRun st;
  StandinRun sa(st);
  ASSERT_NO_FATAL_FAILURE(startAndLogOn(st, sa, 20));
  FeedReader feed(sa.dir() + "/station.sock");
  sa.sendAir(".TALK\r\n");
  ASSERT_TRUE(st.awaitConsole("Press <SPACE> To Chat...", kReply)) << sa.report();
  EXPECT_EQ(ask(sa, "status"), "ok state=page air=on");
  EXPECT_EQ(ask(sa, "answer"), "ok");
  ASSERT_TRUE(st.awaitConsole("Type CTRL-A To End...")) << sa.report();
  EXPECT_EQ(ask(sa, "chat", "GOOD EVENING, WHAT IS YOUR NAME?"), "ok");
  ASSERT_TRUE(sa.awaitHeard("GOOD EVENING, WHAT IS YOUR NAME?\r", kReply)) << sa.report();
  // The SysOp's line end gives the caller the turn; the caller's line reaches the screen,
  // and the feed with it.
  ASSERT_TRUE(sa.awaitErr("the SysOp ended a line", kReply)) << sa.report();
  sa.sendAir("MY NAME IS JO\r\n");
  ASSERT_TRUE(st.awaitConsole("MY NAME IS JO", kReply)) << sa.report();
  EXPECT_EQ(ask(sa, "chat", "THANKS JO"), "ok");
  ASSERT_TRUE(sa.awaitHeard("THANKS JO\r", kReply)) << sa.report();
  EXPECT_EQ(ask(sa, "end-chat"), "ok");
  ASSERT_TRUE(sa.awaitHeard("De W1AW VOK: Next?", kReply)) << sa.report();
  ASSERT_TRUE(sa.awaitErr("key-down", kReply)) << sa.report();
  std::string shown;
  for (const auto& r : feed.records())
    if (r.value("type", "") == "screen") shown += r.value("text", "");
  EXPECT_NE(shown.find("MY NAME IS JO"), std::string::npos) << shown;

  // vok232ctl, the real one, ends the session: the caller gets the .EXIT sign-off.
  const std::string command = std::string(VOK_CTL) + " --socket=" + sa.dir() +
                              "/control.sock end-session >" + sa.dir() + "/ctl.out 2>&1";
  auto ran = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
  while (ran.wait_for(milliseconds(0)) != std::future_status::ready) sa.drainFor(milliseconds(2));
  const int status = ran.get();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(sa.dir() + "/ctl.out");
  EXPECT_EQ(slurp(sa.dir() + "/ctl.out"), "ok\n");
  ASSERT_TRUE(sa.awaitHeard("Thank you for checking in.", kReply)) << sa.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReply)) << sa.report();
  EXPECT_EQ(ask(sa, "end-session"), "refused no caller is logged in");
  const std::string log = st.readFile("vok232.log").value_or("");
  for (const char* event : {"Z control answer (via e2e test, uid ", "Z page answered: chat\n",
                            "Z control chat \"THANKS JO\" (via e2e test, uid ",
                            "Z control end-session (via vok232ctl, uid "})
    EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
  stop(st);
}

}  // namespace
}  // namespace vok::test
