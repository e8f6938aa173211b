// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's session log over a whole session: one line an event, in the station
// directory, each stamped with the UTC time in ISO 8601, and never in the listing.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

// The log's lines without their time stamps; a line without a well-formed stamp is
// kept whole, so that it shows in the comparison.
std::vector<std::string> events(const std::string& log) {
  // The pattern takes in the space after the Z, so what follows the match is the bare event. It
  // checks the shape only, not whether the month or hour is in range.
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z )");
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // "2026-12-01T00:00:00Z an earlier run" gives "an earlier run". The suffix points into line,
    // so it is copied out before the next getline overwrites it.
    out.push_back(std::regex_search(line, m, stamp) ? m.suffix().str() : "BAD STAMP: " + line);
  }
  return out;
}

TEST(E2eSessionLog, TheLinesOfAWholeSession) {
  StationRun st;
  st.writeConfig();
  st.writeFile("vok232.log", "2026-12-01T00:00:00Z an earlier run\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  st.sendSerial(".WRITE TEST1\r\nFirst line\r\n.END\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  st.sendSerial(".DIR\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  const std::string listing = st.serial().substr(st.serial().rfind("::: De W1AW VOK :::"));
  EXPECT_NE(listing.find("TEST1"), std::string::npos) << visible(listing);
  EXPECT_EQ(listing.find("VOK232"), std::string::npos) << visible(listing);
  st.sendSerial(".READ TEST1\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  st.sendSerial(".READ NOPE\r\n");
  ASSERT_TRUE(st.awaitSerial("NOPE was not found on disk", kReplyTimeout)) << st.report();
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  st.sendSerial(".TALK\r\n");
  ASSERT_TRUE(st.awaitConsole("Press <SPACE> To Chat...", kReplyTimeout)) << st.report();
  st.typeKeys("n");
  ASSERT_TRUE(st.awaitSerial("did not answer", kReplyTimeout)) << st.report();
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  st.sendSerial(".DELETE TEST1\r\n");
  ASSERT_TRUE(st.awaitSerial(kPromptEnd, kReplyTimeout)) << st.report();
  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitSerial("\x04\r" + kSetup, kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();

  const auto log = st.readFile("vok232.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(events(*log), (std::vector<std::string>{
                              "an earlier run",
                              "start: callsign W1AW, serial device " + st.serialDevice(),
                              "logon remote",
                              "command .WRITE TEST1",
                              "written TEST1: 12 bytes",
                              "command .DIR",
                              "command .READ TEST1",
                              "read TEST1: 12 bytes",
                              "command .READ NOPE",
                              "failure 53 at step 820: reading NOPE: No such file or directory",
                              "command .TALK",
                              "page not answered",
                              "command .DELETE TEST1",
                              "deleted TEST1",
                              "command .EXIT",
                              "sign-off",
                              "stop: Ctrl-E at the console",
                          }))
      << *log;
}

TEST(E2eSessionLog, AnUnwritableLogIsSaidOnTheScreenAndTheStationRunsOn) {
  StationRun st;
  st.writeConfig();
  // The path is relative and nothing here creates the directory nowhere, so opening the log fails
  // with "No such file or directory".
  st.setArguments({"--log=nowhere/vok232.log"});
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(
      st.awaitConsole("(session log nowhere/vok232.log cannot be written: No such file "
                      "or directory; the station goes on without it)"))
      << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

// A log on a disk that fills (a file-size limit: the kernel takes part of a line and
// refuses the rest): no torn line stays for the next to be joined to.
TEST(E2eSessionLog, ALogOnAFullDiskKeepsOnlyWholeLines) {
  StationRun st;
  st.writeConfig();
  const std::string earlier = std::string(4000, 'e') + "\n";
  st.writeFile("vok232.log", earlier);
  // The file already holds 4001 bytes and may grow to 4031. The stamp and its space take 21 of the
  // 30 bytes left, so the start line would break off after "start: ca".
  st.setFileSizeLimit(earlier.size() + 30);  // less than the start line
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("(session log vok232.log cannot be written: File too large"))
      << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  // Writing at the limit raises SIGXFSZ, which by default kills a process, so getting this far
  // also shows that the station survives the signal.
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  // Equality means that the bytes the kernel did accept were taken back out, and that no later
  // event, such as the stop, left a part of its line.
  EXPECT_EQ(st.readFile("vok232.log"), earlier);
}

}  // namespace
}  // namespace vok::test
