// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's command line and settings file: --help, --version, the station
// directory option, and mistakes that end it with status 2 before the console is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace vok::test {
namespace {

// Each test prepares a StationRun with files and arguments, starts a binary in it, and then waits
// for console text, serial output or the exit. Files and arguments have to be set before start(),
// because the program takes them up as it begins. Runs that become a working station are ended by
// typing \x05, while help, version and mistakes must end by themselves. An empty serial record
// shows that such a run sent nothing to the device.
TEST(E2eCommandLine, HelpAndVersionPrintAndEndWithZero) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"--help"},
       {"Usage: vok232 [OPTION]...", "--directory=DIR", "--log=FILE", "--id-interval=MINUTES",
        "Exit status:", "2    the command line or the settings file is wrong"}},
      {{"--version"}, {"vok232 1b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    StationRun st;  // no vok232.cfg: neither option looks for one
    st.setArguments(c.args);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
    for (const std::string& text : c.shown) EXPECT_TRUE(st.awaitConsole(text)) << st.report();
    // The run has no vok232.cfg, so this message would appear if the program looked for the file
    // before dealing with the option.
    EXPECT_EQ(st.console().find("VOK232.CFG Not Found"), std::string::npos);
    EXPECT_EQ(st.serial(), "");
  }
}

TEST(E2eCommandLine, TheSoundCardProgramsPrintTheirVersion) {
  // std::pair{...} turns the string literals into plain pointers. The three pairs therefore share
  // one type despite their different lengths, which the braced list of the loop needs.
  for (const auto& [binary, shown] : {std::pair{VOK_SOUNDCTL, "vok232-soundctl 1b"},
                                      std::pair{VOK_RTTYTERM, "vok232-rttyterm 1b"},
                                      std::pair{VOK_AUDIOLINK, "vok232-audiolink 1b"}}) {
    SCOPED_TRACE(binary);
    StationRun st;
    st.setArguments({"--version"});
    ASSERT_TRUE(st.start(binary, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
    EXPECT_TRUE(st.awaitConsole(shown)) << st.report();
  }
}

// A title screen that does not wait says nothing of a key.
TEST(E2eCommandLine, TitleKeySkipGoesOnWithoutAskingForAKey) {
  StationRun st;
  st.writeConfig();
  st.setArguments({"--title-key=skip"});
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  // No key has been typed yet, so reaching this text shows that the title screen went on by
  // itself. The search for the key prompt has to come after this wait, or it could pass merely
  // because the prompt was not printed yet.
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  EXPECT_NE(st.console().find("RTTY Mailbox for the AEA PK-232"), std::string::npos);
  EXPECT_EQ(st.console().find("Press Any Key"), std::string::npos) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
}

TEST(E2eCommandLine, TheStationDirectoryOptionRunsTheStationThere) {
  StationRun st;
  ASSERT_EQ(::mkdir((st.dir() + "/w1aw").c_str(), 0700), 0);
  // This is the only vok232.cfg of the run, as writeConfig() is not called. The commands awaited
  // on the serial line below can arrive only if the station reads its device from here. The folder
  // must exist before the file is written.
  st.writeFile("w1aw/vok232.cfg",
               "W1AW\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
  // As the service runs it: nobody at the console to press the title screen's key.
  st.setArguments({"--directory", "w1aw", "--title-key=skip"});
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("RTTY Mailbox for the AEA PK-232")) << st.report();
  ASSERT_TRUE(st.awaitSerial("ECHO OFF\rEAS OFF\r")) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
  // The session log went into the station directory too.
  EXPECT_TRUE(st.readFile("w1aw/vok232.log").has_value());
  // Together with the check above, this tells a log placed by the option from one left where the
  // program was started.
  EXPECT_FALSE(st.readFile("vok232.log").has_value());
}

TEST(E2eCommandLine, MistakesEndWithTwoAndSayWhatIsWrong) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* settingsFile;  // null: none
    const char* message;
  };
  const Case cases[] = {
      {"an unknown option",
       {"--frequency=14085"},
       nullptr,
       "vok232: unknown option \"--frequency\""},
      {"a bad value",
       {"--id-interval=soon"},
       nullptr,
       "vok232: --id-interval: \"soon\" is not a whole number from 0 to 1440"},
      {"a missing station directory",
       {"--directory=nowhere"},
       nullptr,
       "vok232: station directory nowhere: No such file or directory"},
      {"an unknown key in the settings file",
       {},
       "log = a.log\nspeed = 45\n",
       "vok232: vok232.conf line 2: unknown setting \"speed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun st;
    // A usable vok232.cfg is there in every case, so its absence cannot be what ends the run.
    st.writeConfig();
    if (c.settingsFile != nullptr) st.writeFile("vok232.conf", c.settingsFile);
    st.setArguments(c.args);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 2) << st.report();
    EXPECT_TRUE(st.awaitConsole(c.message)) << st.report();
    EXPECT_TRUE(st.awaitConsole("Try 'vok232 --help'")) << st.report();
    // Searched only after the exit and both messages, so a title screen shown before the mistake
    // was found would be seen here.
    EXPECT_EQ(st.console().find("VOK232 v.1b"), std::string::npos) << st.report();
    EXPECT_EQ(st.serial(), "");
  }
}

}  // namespace
}  // namespace vok::test
