// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's page command: set in vok232.conf or on the command line, run by the
// shell when a caller pages, with the caller's logon time in its environment; one that
// fails or is not there changes nothing of what the caller is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/station_texts.h"

namespace vok::test {
namespace {

// The doubled backslash leaves \n for the shell's printf, and awaitFile takes the newline it
// prints as the end of the text. The double quotes keep a value with spaces in one field.
const std::string kWrites =
    "printf '%s|%s|%s|%s\\n' \"$VOK232_CALLSIGN\" \"$VOK232_SYSOP\" \"$VOK232_LOGON_TIME\" "
    "\"$VOK232_LOGON_DATE\" > paged.txt";

// The file once it is there, within a few seconds; the command runs on its own.
std::optional<std::string> awaitFile(const StationRun& st, const std::string& name) {
  for (int i = 0; i < 250; ++i) {
    // The shell's redirection creates the file empty before printf fills it, so its being there is
    // not enough; the closing newline shows that the line is whole.
    if (auto text = st.readFile(name); text && text->ends_with("\n")) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After 250 tries 20 ms apart, about 5 s, the last state is returned as it is: a partial line
  // then shows in the caller's comparison, a missing file as nullopt.
  return st.readFile(name);
}

TEST(E2ePageCommand, RunsWhenACallerPagesAndAFailingOneChangesNothing) {
  struct Case {
    std::string name;
    std::string settingsFile;  // vok232.conf, or empty
    std::vector<std::string> args;
    bool writes;  // the command is kWrites
  };
  const std::vector<Case> cases = {
      {"in vok232.conf, a command that tells the SysOp",
       "page-command = " + kWrites + "\n",
       {},
       true},
      {"on the command line, a command that fails", "", {"--page-command=exit 3"}, false},
      {"on the command line, a program that is not there",
       "",
       {"--page-command=no-such-notifier --urgent"},
       false},
  };
  for (const Case& c : cases) {
    StationRun st;
    st.writeConfig();
    if (!c.settingsFile.empty()) st.writeFile("vok232.conf", c.settingsFile);
    st.setArguments(c.args);
    ASSERT_TRUE(st.start(VOK_BINARY, true)) << c.name << "\n" << st.report();
    ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << c.name << "\n" << st.report();
    st.typeKeys(" ");
    ASSERT_TRUE(st.awaitSerial(kSetup)) << c.name << "\n" << st.report();
    st.sendSerial("VOK1AW\r\n");
    ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << c.name << "\n" << st.report();
    st.sendSerial(".TALK\r\n");
    ASSERT_TRUE(st.awaitConsole("Press <SPACE> To Chat...", kReplyTimeout)) << c.name << "\n"
                                                                            << st.report();
    st.typeKeys("n");
    ASSERT_TRUE(st.awaitSerial("== Sorry, Hiram did not answer.", kReplyTimeout)) << c.name << "\n"
                                                                                  << st.report();
    ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << c.name << "\n" << st.report();
    st.sendSerial(".EXIT\r\n");
    ASSERT_TRUE(st.awaitSerial("Thank you for checking in.", kReplyTimeout)) << c.name << "\n"
                                                                             << st.report();
    // The \x04\r in front ties the match to the end of the sign-off, since kSetup alone was
    // already sent at the start.
    ASSERT_TRUE(st.awaitSerial("\x04\r" + kSetup, kReplyTimeout)) << c.name << "\n" << st.report();
    EXPECT_EQ(st.console().find("Page command not run"), std::string::npos) << c.name;

    if (c.writes) {
      const std::string& sent = st.serial();
      const std::size_t online = sent.find("W1AW VOK Online at ");
      ASSERT_NE(online, std::string::npos) << st.report();
      // The searched text is 19 characters long; the time is the next 8, another 8 are skipped,
      // and the date starts at online + 35. Taking both from the banner frees the test from
      // knowing the station's clock.
      const std::string time = sent.substr(online + 19, 8);
      const std::string date = sent.substr(online + 19 + 8 + 8, 10);
      const auto paged = awaitFile(st, "paged.txt");
      ASSERT_TRUE(paged.has_value()) << c.name << "\n" << st.report();
      EXPECT_EQ(*paged, "W1AW|Hiram|" + time + "|" + date + "\n") << c.name;
    }
    // Ctrl-E stops the station only once the caller has signed off; during a session it would
    // count as typed text.
    st.typeKeys("\x05");
    ASSERT_TRUE(st.awaitExit()) << c.name << "\n" << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << c.name << "\n"
                                                                         << st.report();
  }
}

}  // namespace
}  // namespace vok::test
