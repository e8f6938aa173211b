// SPDX-License-Identifier: GPL-3.0-or-later
// The real station and the real controller stand-in together, the station's clock sped
// up twenty times and the stand-in in real time: the scripted visitor's whole session
// as the remote heard it, an upload flooding the station at full speed, and the air
// folded to Baudot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e.h"
#include "support/e2e_standin.h"

namespace vok::test {
namespace {

using std::chrono::seconds;

const seconds kSession{60};  // the visitor's whole session, about 11 s when it works
const seconds kReply{30};    // one reply

// Starts the station on the stand-in's link and takes it past the title screen.
void startStation(StationRun& st, StandinRun& sa) {
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << sa.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << sa.report();
}

// Waits for the setup at the idle monitor, then logs on from the remote and waits for
// the banner's key-down: from then on the station listens.
void logOn(StandinRun& sa, const std::string& word) {
  ASSERT_TRUE(sa.awaitErr("command \"EAS OFF\"", kReply)) << sa.report();
  sa.sendAir(word + "\r\n");
  ASSERT_TRUE(sa.awaitErr("key-down", kReply)) << sa.report();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The air from the logon's key-up to the sign-off (readable(): CR a line break, CR LF
// "<CRLF>").
const std::string kVisit = R"(

::: De W1AW VOK :::


W1AW VOK Online at {time} UTC on {date}

Type: .HELP for Commands
      .EXIT to logout

New Users: Type .READ HELP

Begin and end all commands with AT LEAST one CR/LF.

De W1AW VOK: Next?



::: De W1AW VOK :::


Commands
========

.HELP          This Menu
.EXIT          Leave VOK
.DIR           List Of Messages
.RYS           RYRYRY For Tuning
.READ (file)   Read A MessageFile
.WRITE (file)  Write A Message/File
.DELETE (file) Delete a Message/File
.END           Ends Your Message (.WRITE)
.TALK          Page the SysOp to Chat

Begin and end all commands with AT LEAST one CR/LF.

Commands can be shortened to the . followed by the first
three letters of the command.  Ex: .READ is .REA

All (file) names must contain numbers and letters only.
Also, (file) names connot be more than 8 characters long.

Don't forget to ID, this can be done before each command.



De W1AW VOK: Next?



::: De W1AW VOK :::


== Message DEMO has been saved to disk


De W1AW VOK: Next?



::: De W1AW VOK :::


 Messages on this station<CRLF>
<CRLF>
DEMO<CRLF>
<CRLF>
        1 File(s){free} bytes free<CRLF>


De W1AW VOK: Next?



::: De W1AW VOK :::


This is the visitor's test message.<CRLF>
It came in over the air at an RTTY rate.<CRLF>
73 (best regards) to the SysOp.<CRLF>


De W1AW VOK: Next?



::: De W1AW VOK :::


== DEMO was deleted from disk


De W1AW VOK: Next?



::: De W1AW VOK :::


De W1AW VOK

Thank you for checking in.

W1AW VOK Off at {time} UTC on {date}

)";

TEST(E2eStandin, VisitorSessionAsTheRemoteHeardIt) {
  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  ASSERT_TRUE(sa.start({"--visit", "--logon", "VOK1AW", "--rate", "0", "--heard", sa.heardPath()}))
      << sa.report();
  ASSERT_NO_FATAL_FAILURE(startStation(st, sa));

  ASSERT_TRUE(sa.awaitExit(kSession)) << sa.report();
  EXPECT_EQ(sa.exitStatus(), 0) << sa.report();
  EXPECT_NE(sa.out().find("visitor: all checks passed"), std::string::npos) << sa.report();
  std::ifstream in(sa.heardPath(), std::ios::binary);
  const std::string heard((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(readable(masked(heard)), kVisit);
  EXPECT_FALSE(st.readFile("DEMO")) << "the visitor's message outlived its visit";
}

// With the air left open after the visit (the demo), the visitor says on the air how to
// be the next remote station, before it logs on and once the station is back at its
// monitor afterwards, so the station's screen shows it after the title screen.
TEST(E2eStandin, DemonstrationVisitSaysOnTheAirHowToFollowIt) {
  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  ASSERT_TRUE(
      sa.start({"--visit", "--logon", "VOK1AW", "--rate", "0", "--air-port", "0", "--verbose"}))
      << sa.report();
  // A remote that comes on the air before its turn, as an eager user does.
  ASSERT_TRUE(sa.connectAir()) << sa.report();
  ASSERT_NO_FATAL_FAILURE(startStation(st, sa));
  const std::string how = "your turn: nc -C 127.0.0.1 ";
  ASSERT_TRUE(st.awaitConsole("Visitor first; then " + how, kReply)) << sa.report();
  ASSERT_TRUE(sa.awaitHeard("[air: the demo's scripted visitor has the station", kReply))
      << sa.report();
  ASSERT_TRUE(st.awaitConsole("W1AW VOK Online at", kReply)) << sa.report();
  // What it sends meanwhile reaches neither the station nor the visit, and it is told so.
  sa.sendAir(".READ EAGER\r\n");
  ASSERT_TRUE(sa.awaitHeard("[air: not sent - the scripted visitor has the station", kReply))
      << sa.report();
  ASSERT_TRUE(sa.awaitOut("visitor: all checks passed", kSession)) << sa.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReply)) << sa.report();
  ASSERT_TRUE(st.awaitConsole("Visitor done. Your turn: nc -C 127.0.0.1 ", kReply)) << sa.report();
  ASSERT_TRUE(st.awaitConsole(" and send VOK1AW", kReply)) << sa.report();
  EXPECT_EQ(st.console().find("EAGER"), std::string::npos) << sa.report();
  // Then its turn comes, and the station answers it.
  ASSERT_TRUE(sa.awaitHeard("[air: the station listens - your turn to send]", kReply))
      << sa.report();
  sa.sendAir("VOK1AW\r\n");
  ASSERT_TRUE(sa.awaitHeard("W1AW VOK Online at", kReply)) << sa.report();
}

// A few thousand characters of message, CR LF line ends, lines growing to 118
// characters, one of them empty.
std::string bigMessage() {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    std::string line = "LINE " + std::to_string(i) + ":";
    while (line.size() < static_cast<std::size_t>(i * 2)) line += " ABCDEFGHIJ"[line.size() % 11];
    if (i == 7) line.clear();
    text += line + "\r\n";
  }
  return text;
}

TEST(E2eStandin, UploadAtFullSpeedIsPausedAndLosesNothing) {
  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  ASSERT_TRUE(sa.start({"--air-port", "0", "--rate", "0", "--verbose"})) << sa.report();
  ASSERT_TRUE(sa.connectAir()) << sa.report();
  ASSERT_NO_FATAL_FAILURE(startStation(st, sa));
  ASSERT_NO_FATAL_FAILURE(logOn(sa, "VOK1AW"));

  const std::string message = bigMessage();
  ASSERT_GT(message.size(), 2000u);
  const std::size_t from = sa.errCursor();
  sa.sendAir(".WRITE BIG\r\n" + message + ".END\r\n");
  ASSERT_TRUE(sa.awaitHeard("== Message BIG has been saved to disk\r", kReply)) << sa.report();
  // Paused at least once, and restarted after every pause: not left paused at the end.
  const std::string trace = sa.err().substr(from);
  EXPECT_GE(count(trace, "pause (DC3)"), 1u) << sa.report();
  EXPECT_EQ(count(trace, "restart (DC1)"), count(trace, "pause (DC3)")) << sa.report();
  EXPECT_GT(trace.rfind("restart (DC1)"), trace.rfind("pause (DC3)")) << sa.report();
  EXPECT_EQ(st.readFile("BIG"), message) << sa.report();
}

const std::string kBaudotBanner = R"(

::: DE W1AW VOK :::


W1AW VOK ONLINE AT {time} UTC ON {date}

TYPE: .HELP FOR COMMANDS
      .EXIT TO LOGOUT

NEW USERS: TYPE .READ HELP

BEGIN AND END ALL COMMANDS WITH AT LEAST ONE CR/LF.

DE W1AW VOK: NEXT?

)";

const std::string kBaudotNote = R"(

::: DE W1AW VOK :::


SKED 14.080 MHZ  1800Z RTTY  CW<CRLF>
WX:21C, 50 SUN<CRLF>


DE W1AW VOK: NEXT?

)";

TEST(E2eStandin, BaudotAirUpperCasesAndDropsWhatItCannotCarry) {
  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  // Lower case, "@;&!%, a tab and a degree sign (CP437): none of it goes on the air.
  st.writeFile("NOTE",
               "Sked 14.080 MHz @ 1800z; \"RTTY\" & CW!\r\nWx:\t21\xF8"
               "C, 50% sun\r\n");
  ASSERT_TRUE(sa.start({"--air-port", "0", "--rate", "0", "--baudot", "--raw-air", "--verbose"}))
      << sa.report();
  ASSERT_TRUE(sa.connectAir()) << sa.report();
  ASSERT_NO_FATAL_FAILURE(startStation(st, sa));

  // The logon word in lower case logs on only because the fold upper-cases it.
  ASSERT_NO_FATAL_FAILURE(logOn(sa, "vok1aw"));
  ASSERT_TRUE(sa.awaitHeard("NEXT?\r\r", kReply)) << sa.report();
  EXPECT_EQ(readable(masked(sa.heardUpToCursor(0))), kBaudotBanner);

  const std::size_t from = sa.heardCursor();
  sa.sendAir(".read note\r\n");
  ASSERT_TRUE(sa.awaitErr("key-down", kReply)) << sa.report();
  ASSERT_TRUE(sa.awaitHeard("NEXT?\r\r", kReply)) << sa.report();
  EXPECT_EQ(readable(sa.heardUpToCursor(from)), kBaudotNote);
}

// A remote on a terminal: its lower case goes on as the capitals RTTY carries, and in
// the SysOp's chat the turns follow the SysOp's line ends, so what the remote sends
// reaches the SysOp's screen instead of being lost under the station's carrier.
TEST(E2eStandin, TerminalRemoteSendsCapitalsAndTakesTurnsInTheChat) {
  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  ASSERT_TRUE(sa.start({"--air-port", "0", "--rate", "0", "--verbose"})) << sa.report();
  ASSERT_TRUE(sa.connectAir()) << sa.report();
  ASSERT_NO_FATAL_FAILURE(startStation(st, sa));
  ASSERT_NO_FATAL_FAILURE(logOn(sa, "vok1aw"));
  EXPECT_EQ(count(sa.heard(), "[air: RTTY carries capital letters only"), 1u) << sa.report();

  sa.sendAir(".talk\r\n");
  ASSERT_TRUE(sa.awaitHeard("== Paging Hiram", kReply)) << sa.report();
  ASSERT_TRUE(st.awaitConsole("Press <SPACE> To Chat...", kReply)) << sa.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Type CTRL-A To End...")) << sa.report();
  st.typeKeys("Hello, what is your name?\r");
  ASSERT_TRUE(sa.awaitHeard("Hello, what is your name?\r\n", kReply)) << sa.report();
  ASSERT_TRUE(sa.awaitHeard("[air: the SysOp ended a line - your turn to chat", kReply))
      << sa.report();
  sa.sendAir("my name is jo\r\n");
  ASSERT_TRUE(st.awaitConsole("MY NAME IS JO", kReply)) << sa.report();
  EXPECT_EQ(sa.heard().find("what you sent was lost"), std::string::npos) << sa.report();
  // The SysOp's next key takes the air back: the remote's text is lost again.
  st.typeKeys("Thanks");
  ASSERT_TRUE(sa.awaitHeard("Thanks", kReply)) << sa.report();
  sa.sendAir("more\r\n");
  ASSERT_TRUE(sa.awaitHeard("what you sent was lost", kReply)) << sa.report();
  st.typeKeys("\x01");  // Ctrl-A ends the chat
  ASSERT_TRUE(sa.awaitHeard("De W1AW VOK: Next?", kReply)) << sa.report();
  ASSERT_TRUE(sa.awaitHeard("[air: the station listens - your turn to send]", kReply))
      << sa.report();
  // The chat ended with the SysOp's Ctrl-A: nothing said it was the remote's turn to chat.
  EXPECT_EQ(count(sa.heard(), "your turn to chat"), 1u) << sa.report();
}

}  // namespace
}  // namespace vok::test
