// SPDX-License-Identifier: GPL-3.0-or-later
// The real station on the sound-card controller, heard and answered by the remote
// RTTY terminal through the audio link at 6 dB SNR, and through two-path fading
// (moderate: 1 ms, 0.5 Hz) at 10 dB: a logon, the banner and a sign-off, all as RTTY
// audio, the sign-off typed while the banner still comes. The station's clock runs twenty times
// fast under libfaketime and the audio link as fast, so RTTY keeps its pace against the station.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/e2e_rtty.h"
#include "support/feed_reader.h"

namespace vok::test {
namespace {

using std::chrono::seconds;

const seconds kReply{60};  // the banner is about 20 s of air time at 20 times, about 2 s

TEST(RttyStation, LogsOnAndSignsOffOverAudioAt6Db) {
  StationRun st;
  RttyRun air(st);
  air.writeStationConfig("W1AW");
  ASSERT_TRUE(air.start(6.0, 20.0)) << air.report();
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << air.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << air.report();
  ASSERT_TRUE(air.awaitController("command \"EAS OFF\"", kReply)) << air.report();

  air.typeLine("vok1aw");
  // Typed while the station transmits: the terminal holds it until the carrier drops,
  // so nothing of the banner is lost and the station hears it.
  ASSERT_TRUE(air.awaitHeard("::: DE W1AW VOK :::", kReply)) << air.report();
  air.typeLine(".EXIT");
  ASSERT_TRUE(air.awaitHeard("DE W1AW VOK: NEXT?", kReply)) << air.report();
  const std::string banner = air.heard();
  EXPECT_NE(banner.find("W1AW VOK ONLINE AT "), std::string::npos) << banner;
  EXPECT_NE(banner.find("TYPE: .HELP FOR COMMANDS\n      .EXIT TO LOGOUT\n"), std::string::npos)
      << banner;
  EXPECT_NE(banner.find("BEGIN AND END ALL COMMANDS WITH AT LEAST ONE CR/LF."), std::string::npos)
      << banner;
  ASSERT_TRUE(air.awaitController("PTT off", kReply)) << air.report();

  ASSERT_TRUE(air.awaitHeard("THANK YOU FOR CHECKING IN.", kReply)) << air.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReply)) << air.report();
}

TEST(RttyStation, TheControllerPublishesTheCallerItFoundAndItsKey) {
  StationRun st;
  RttyRun air(st);
  air.writeStationConfig("W1AW");
  ASSERT_TRUE(air.start(10.0, 20.0)) << air.report();
  FeedReader reader(air.airSocket());
  ASSERT_TRUE(reader.connected()) << air.report();
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << air.report();
  st.typeKeys(" ");
  ASSERT_TRUE(air.awaitController("command \"EAS OFF\"", kReply)) << air.report();
  air.typeLine("vok1aw");
  ASSERT_TRUE(air.awaitHeard("::: DE W1AW VOK :::", kReply)) << air.report();

  // The caller's carrier (on the station's own tones) is found, the pair 170 Hz apart,
  // and the station's reply keys the transmitter.
  bool locked = false, keyed = false;
  for (const nlohmann::json& r : reader.records()) {
    ASSERT_EQ(r.value("type", ""), "air");
    ASSERT_TRUE(r.contains("spectrum"));
    EXPECT_NEAR(r["space"].get<double>() - r["mark"].get<double>(), 170.0, 0.01);
    if (r["locked"].get<bool>()) {
      locked = true;
      EXPECT_NEAR(r["mark"].get<double>(), 2125.0, 10.0);
    }
    keyed = keyed || r["keyed"].get<bool>();
  }
  EXPECT_TRUE(locked);
  EXPECT_TRUE(keyed);
}

TEST(RttyStation, LogsOnAndSignsOffThroughModerateFadingAt10Db) {
  // A fade now and then costs a character (a fraction of a percent here), and when the
  // processes' timing puts one on the logon or the sign-off, the remote station sends
  // it again, as an operator would: the session must get through, not every letter.
  StationRun st;
  RttyRun air(st);
  air.writeStationConfig("W1AW");
  ASSERT_TRUE(air.start(10.0, 20.0, "moderate")) << air.report();
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << air.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << air.report();
  ASSERT_TRUE(air.awaitController("command \"EAS OFF\"", kReply)) << air.report();
  const seconds kTry{15};
  bool in = false;
  for (int tries = 0; tries < 3 && !in; ++tries) {
    air.typeLine("vok1aw");
    in = air.awaitHeard("VOK: NEXT?", kTry);
  }
  ASSERT_TRUE(in) << air.report();
  EXPECT_NE(air.heard().find("W1AW VOK ONLINE AT "), std::string::npos) << air.heard();
  // The sign-off once the banner's carrier has dropped (a line typed under it would
  // wait for that anyway).
  ASSERT_TRUE(air.awaitController("PTT off", kReply)) << air.report();
  bool out = false;
  for (int tries = 0; tries < 3 && !out; ++tries) {
    air.typeLine(".EXIT");
    out = air.awaitHeard("CHECKING IN.", kTry);
  }
  ASSERT_TRUE(out) << air.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReply)) << air.report();
}

}  // namespace
}  // namespace vok::test
