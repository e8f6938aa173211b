// The real binary from start to end: title screen, idle screen, the exit key, start-up
// failures, and the console put back after a stop signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

TEST(E2eStartup, TitleScreenKeyIdleScreenAndExitKey) {
  StationRun st;
  st.writeConfig();
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("*** VOK232 v.1b ***")) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys("q");
  ASSERT_TRUE(st.awaitConsole("Ctrl-E: Exit")) << st.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();

  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
  EXPECT_TRUE(st.awaitConsole("Thanks for using VOK232!")) << st.report();
  // The start releases whatever a crash of an earlier run left (DC1: not paused; Ctrl-D
  // and CR: in receive). Neither the title screen's key nor Ctrl-E reached the controller.
  EXPECT_EQ(visible(st.serial()), visible("\x11\x04\r" + kSetup));
  expectCookedAsAtStart(st);
}

struct BadStart {
  const char* what;
  std::function<void(const StationRun&)> prepare;
  std::function<std::string(const StationRun&)> message;
};

// vok232.cfg and id.txt as nano or vi write them, with LF line ends: the station starts
// on them and identifies with each line of id.txt.
TEST(E2eStartup, ConfigAndIdentificationWithLfLineEnds) {
  StationRun st;
  st.writeFile("vok232.cfg", "W1AW\nHiram\n" + st.serialDevice() + "\n9600\nN\n8\n1\n");
  st.writeFile("id.txt", "W1AW mailbox\n\nNewington, CT\n");
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
  st.typeKeys("\x02");
  ASSERT_TRUE(st.awaitSerial("W1AW mailbox\r\rNewington\rCT\r\r\x04\r", kReplyTimeout))
      << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

TEST(E2eStartup, StartUpFailuresEndTheProgramAndSayWhatIsWrong) {
  const BadStart cases[] = {
      {"no vok232.cfg", [](const StationRun&) {},
       [](const StationRun&) { return std::string("VOK232.CFG Not Found"); }},
      {"four fields",
       [](const StationRun& st) {
         st.writeFile("vok232.cfg", "W1AW\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\n");
       },
       [](const StationRun&) { return std::string("field 5 (parity)"); }},
      {"an empty callsign",
       [](const StationRun& st) {
         st.writeFile("vok232.cfg",
                      "\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun&) { return std::string("field 1 (callsign) is \"\""); }},
      {"a callsign of 8 MB",
       [](const StationRun& st) {
         st.writeFile("vok232.cfg", std::string(8 << 20, 'W') + "\r\nHiram\r\n" +
                                        st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun&) { return std::string("WWW...\" (8388608 characters)"); }},
      {"a device that is not there",
       [](const StationRun& st) {
         st.writeFile("vok232.cfg",
                      "W1AW\r\nHiram\r\n" + st.dir() + "/ttyUSB7\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun& st) { return st.dir() + "/ttyUSB7"; }},
  };
  for (const BadStart& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun st;
    c.prepare(st);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status != 0) << st.report();
    EXPECT_TRUE(st.awaitConsole(c.message(st))) << st.report();
    EXPECT_EQ(st.serial(), "");
    expectCookedAsAtStart(st);
  }
}

TEST(E2eStartup, StopSignalPutsTheConsoleBack) {
  StationRun st;
  st.writeConfig();
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  const termios raw = st.consoleTermios();
  ASSERT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the title screen waits on a raw console";

  st.signal(SIGTERM);
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 128 + SIGTERM) << st.report();
  expectCookedAsAtStart(st);
}

}  // namespace
}  // namespace vok::test
