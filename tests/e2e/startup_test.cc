// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary from start to end: title screen, idle screen, the exit key, start-up
// failures, and the console put back after a stop signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

// The steps go in the order in which the station shows them. Each wait must see its text before
// the next key is typed, so a key cannot reach a screen that is not up yet.
TEST(E2eStartup, TitleScreenKeyIdleScreenAndExitKey) {
  StationRun st;
  st.writeConfig();
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("*** VOK232 v.1b ***")) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys("q");
  ASSERT_TRUE(st.awaitConsole("Ctrl-E: Exit")) << st.report();
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...")) << st.report();
  // Ctrl-E may go only after the whole setup has been seen. Sent sooner, it could end the station
  // partway through the setup, and the exact comparison of the serial text below would depend on
  // timing.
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

// One way to spoil the start. `prepare` runs on a fresh run before the station starts. `message`
// is a function, not a string, because the missing-device case needs the run's own directory in
// its text.
struct BadStart {
  const char* what;
  std::function<void(const StationRun&)> prepare;
  std::function<std::string(const StationRun&)> message;
  int status;  // 2: settings to mend, which a service manager's restart would not mend
};

// vok232.cfg and id.txt as nano or vi write them, with LF line ends: the station starts
// on them and identifies with each line of id.txt.
TEST(E2eStartup, ConfigAndIdentificationWithLfLineEnds) {
  StationRun st;
  // Seven fields, one a line: callsign, SysOp's name, device, then the four line settings. The
  // device comes from the run, so the station opens the test's own serial line.
  st.writeFile("vok232.cfg", "W1AW\nHiram\n" + st.serialDevice() + "\n9600\nN\n8\n1\n");
  st.writeFile("id.txt", "W1AW mailbox\n\nNewington, CT\n");
  ASSERT_TRUE(st.start(VOK_BINARY, true)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  st.typeKeys(" ");
  ASSERT_TRUE(st.awaitSerial(kSetup)) << st.report();
  st.typeKeys("\x02");
  // Traced from id.txt: each LF goes out as a CR, the empty second line stays as a CR of its own,
  // and "Newington, CT" is split at the comma into two lines without the space. One more CR
  // follows, then Ctrl-D and CR put the controller back in receive.
  ASSERT_TRUE(st.awaitSerial("W1AW mailbox\r\rNewington\rCT\r\r\x04\r", kReplyTimeout))
      << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

// Every case runs through the same checks: exit status, message on the console and on standard
// error, the log, a silent serial line and a restored console. A new case needs only a table
// entry.
TEST(E2eStartup, StartUpFailuresEndTheProgramAndSayWhatIsWrong) {
  const BadStart cases[] = {
      {"no vok232.cfg", [](const StationRun&) {},
       [](const StationRun&) { return std::string("VOK232.CFG Not Found"); }, 1},
      {"four fields",
       [](const StationRun& st) {
         // Four fields are there, so the first one missing is the fifth, and the message must name
         // it.
         st.writeFile("vok232.cfg", "W1AW\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\n");
       },
       [](const StationRun&) { return std::string("field 5 (parity)"); }, 2},
      {"an empty callsign",
       [](const StationRun& st) {
         // The empty first line still counts as field 1. Were it skipped, "Hiram" would be taken
         // for the callsign and the wrong field would be named.
         st.writeFile("vok232.cfg",
                      "\r\nHiram\r\n" + st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun&) { return std::string("field 1 (callsign) is \"\""); }, 2},
      {"a callsign of 100 KB",
       [](const StationRun& st) {
         // 100 << 10 is 102400, the count the message gives. The callsign itself must appear cut
         // to its start, not in full.
         st.writeFile("vok232.cfg", std::string(100 << 10, 'W') + "\r\nHiram\r\n" +
                                        st.serialDevice() + "\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun&) { return std::string("WWW...\" (102400 characters)"); }, 2},
      {"seven good fields, then 8 MB of filler",
       [](const StationRun& st) {
         // The good configuration is written first and read back, so that its seven fields stand
         // before the filler. 8 << 20 is 8388608 bytes, past the limit of 1048576, which leaves
         // the size as the reason to refuse.
         st.writeConfig();
         st.writeFile("vok232.cfg",
                      st.readFile("vok232.cfg").value_or("") + std::string(8 << 20, ' '));
       },
       [](const StationRun&) {
         return std::string(
             "vok232.cfg is larger than 1048576 bytes, not a file the station reads");
       },
       2},
      {"a NUL in the callsign",
       [](const StationRun& st) {
         // The length 14 is needed: 5 characters of callsign with the NUL, 2 of line end, 5 of
         // "Hiram", 2 of line end. Without it the string would stop at the NUL and hold only "W1".
         // Change the count with the text.
         st.writeFile("vok232.cfg", std::string("W1\0AW\r\nHiram\r\n", 14) + st.serialDevice() +
                                        "\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun&) {
         return std::string(
             "vok232.cfg line 1 holds the control character 0x00 (only tabs and line ends may)");
       },
       2},
      {"vok232.cfg a FIFO",
       [](const StationRun& st) { ::mkfifo((st.dir() + "/vok232.cfg").c_str(), 0644); },
       [](const StationRun&) {
         // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang,
         // and the case would fail at the wait for the exit.
         return std::string("vok232.cfg is a FIFO, not a file the station reads");
       },
       2},
      {"vok232.cfg a directory",
       [](const StationRun& st) { ::mkdir((st.dir() + "/vok232.cfg").c_str(), 0755); },
       [](const StationRun&) {
         return std::string("vok232.cfg is a directory, not a file the station reads");
       },
       2},
      {"vok232.cfg a loop of links",
       [](const StationRun& st) { ::symlink("vok232.cfg", (st.dir() + "/vok232.cfg").c_str()); },
       [](const StationRun&) {
         // The link points to its own name, so following it never arrives at a file.
         return std::string("vok232.cfg is a loop of symbolic links, not a file the station reads");
       },
       2},
      {"vok232.cfg a link to /dev/zero",
       [](const StationRun& st) { ::symlink("/dev/zero", (st.dir() + "/vok232.cfg").c_str()); },
       [](const StationRun&) {
         // /dev/zero has no end, so reading it to the end would never finish. The message names
         // what the link leads to, not the link.
         return std::string("vok232.cfg is a device, not a file the station reads");
       },
       2},
      {"a Ctrl-Z first", [](const StationRun& st) { st.writeFile("vok232.cfg", "\x1aW1AW\r\n"); },
       [](const StationRun&) { return std::string("holds only 0 of its 7 fields"); }, 2},
      {"the unedited example",
       [](const StationRun& st) {
         // All seven fields are present, so a count of fields would not catch this one. The status
         // is 2, not the 1 of the missing device below.
         st.writeFile("vok232.cfg", "N0CALL\nSysOp\n/dev/serial/by-id/CHANGE-ME\n1200\nN\n8\n1\n");
       },
       [](const StationRun&) { return std::string("vok232.cfg is still the installed example"); },
       2},
      {"a device that is not there",
       [](const StationRun& st) {
         // The path lies in the run's own directory, where nothing has made such an entry, so a
         // real device on the test machine cannot be opened by mistake.
         st.writeFile("vok232.cfg",
                      "W1AW\r\nHiram\r\n" + st.dir() + "/ttyUSB7\r\n9600\r\nN\r\n8\r\n1\r\n");
       },
       [](const StationRun& st) { return st.dir() + "/ttyUSB7"; }, 1},
  };
  for (const BadStart& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun st;
    c.prepare(st);
    // The log starts empty, so the stop line found below can only come from this start.
    st.writeFile("vok232.log", "");
    // Standard error apart from the screen, as a service's goes to the journal.
    const std::string errors = st.dir() + ".stderr";
    // The file lies beside the run's directory, not in it, and is therefore removed by hand once
    // it has been read.
    st.setStderrFile(errors);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == c.status) << st.report();
    EXPECT_TRUE(st.awaitConsole(c.message(st))) << st.report();
    std::ifstream in(errors);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    ::unlink(errors.c_str());
    // rfind with position 0 looks only at the very start, so this asks for the prefix there and
    // nowhere later.
    EXPECT_EQ(said.rfind("vok232: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.message(st)), std::string::npos) << said;
    // The first line end must be the last character. Empty text would pass this check, as npos
    // equals 0 - 1 in std::size_t, but the prefix check above fails on it.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    const std::string log = st.readFile("vok232.log").value_or("");
    // The "Z" ends the time stamp, so the match also shows that the entry begins with "stop:
    // failure".
    EXPECT_NE(log.find("Z stop: failure"), std::string::npos) << log;
    // Not even the bytes that release the controller at an ordinary start may be sent.
    EXPECT_EQ(st.serial(), "");
    expectCookedAsAtStart(st);
  }
}

// A mistake in vok232.conf, under a service: said on standard error (the journal) and in
// the log, with the status the service is not started again for.
TEST(E2eStartup, RefusedSettingsAreSaidOnStandardErrorAndInTheLog) {
  StationRun st;
  st.writeConfig();
  // vok232.cfg is good here, so the misspelt name is the only thing to refuse.
  st.writeFile("vok232.conf", "lgo = elsewhere.log\n");
  st.writeFile("vok232.log", "2026-12-01T00:00:00Z an earlier run\n");
  const std::string errors = st.dir() + ".stderr";
  st.setStderrFile(errors);
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 2) << st.report();
  std::ifstream in(errors);
  const std::string said{std::istreambuf_iterator<char>(in), {}};
  ::unlink(errors.c_str());
  // Compared whole, since a refused setting gives two lines: the mistake, then the hint about
  // --help.
  EXPECT_EQ(said,
            "vok232: vok232.conf line 1: unknown setting \"lgo\"\n"
            "Try 'vok232 --help' for the options.\n");
  const std::string log = st.readFile("vok232.log").value_or("");
  // The entry must be in vok232.log, not in the elsewhere.log that the refused line names.
  EXPECT_NE(log.find("Z stop: vok232.conf line 1: unknown setting \"lgo\" (nothing was started)\n"),
            std::string::npos)
      << log;
}

// A vok232.conf that is no text file is refused as plainly as one with a mistake in it,
// never taken for a missing one.
TEST(E2eStartup, ASettingsFileThatIsNoTextFileIsRefused) {
  const struct {
    const char* what;
    std::function<void(const StationRun&)> prepare;
    // The whole of standard error, not a part of it: the FIFO's message comes without the --help
    // hint, the control character's with it. The escape is named as 0x1B, so the raw byte never
    // reaches the terminal.
    const char* said;
  } cases[] = {
      {"a FIFO", [](const StationRun& st) { ::mkfifo((st.dir() + "/vok232.conf").c_str(), 0644); },
       "vok232: vok232.conf is a FIFO, not a file the station reads\n"},
      {"an escape in a value",
       [](const StationRun& st) { st.writeFile("vok232.conf", "log = \x1b[2Jx.log\n"); },
       "vok232: vok232.conf line 1 holds the control character 0x1B (only tabs and line ends "
       "may)\nTry 'vok232 --help' for the options.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun st;
    st.writeConfig();
    c.prepare(st);
    const std::string errors = st.dir() + ".stderr";
    st.setStderrFile(errors);
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 2) << st.report();
    std::ifstream in(errors);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.said);
    ::unlink(errors.c_str());
    EXPECT_EQ(st.serial(), "");
  }
}

TEST(E2eStartup, StopSignalPutsTheConsoleBack) {
  StationRun st;
  st.writeConfig();
  ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
  ASSERT_TRUE(st.awaitConsole("Press Any Key...")) << st.report();
  const termios raw = st.consoleTermios();
  // Without this check the test would prove nothing: a station that never changed the console
  // would also leave it as it was at the start.
  ASSERT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the title screen waits on a raw console";

  st.signal(SIGTERM);
  ASSERT_TRUE(st.awaitExit()) << st.report();
  // 128 + SIGTERM is 143 on Linux, the shell's way of showing a signal, here given by the station
  // as its own exit status.
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 128 + SIGTERM) << st.report();
  expectCookedAsAtStart(st);
}

}  // namespace
}  // namespace vok::test
