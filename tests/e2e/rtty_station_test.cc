// The real station on the sound-card controller, heard and answered by the remote
// RTTY terminal through the audio link at 6 dB SNR, and through two-path fading
// (moderate: 1 ms, 0.5 Hz) at 10 dB: a logon, the banner and a sign-off, all as RTTY
// audio, the sign-off typed while the banner still comes. The station's clock runs twenty times
// fast under libfaketime and the audio link as fast, so RTTY keeps its pace against the station.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/e2e_rtty.h"

namespace vok::test {
namespace {

using std::chrono::seconds;

const seconds kReply{60};  // the banner is about 20 s of air time at 20 times, about 2 s

void logsOnAndSignsOff(double snrDb, const std::string& channel) {
  StationRun st;
  RttyRun air(st);
  air.writeStationConfig("W1AW");
  ASSERT_TRUE(air.start(snrDb, 20.0, channel)) << air.report();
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

TEST(RttyStation, LogsOnAndSignsOffOverAudioAt6Db) { logsOnAndSignsOff(6.0, "none"); }

TEST(RttyStation, LogsOnAndSignsOffThroughModerateFadingAt10Db) {
  logsOnAndSignsOff(10.0, "moderate");
}

}  // namespace
}  // namespace vok::test
