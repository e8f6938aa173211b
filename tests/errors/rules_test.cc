// SPDX-License-Identifier: GPL-3.0-or-later
// The station's decision tables: the logon test, the command prefixes, the trap's rules.
#include <gtest/gtest.h>

#include "errors/error_trap.h"
#include "idle/idle_monitor.h"
#include "messages/message_store.h"
#include "messages/upload.h"
#include "session/command_loop.h"
#include "session/dispatcher.h"
#include "session/page_chat.h"
#include "support/controller_setup.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// Searches all the screen text gathered so far, so it tells that a login was announced at some
// point of the run, not that the user is still on.
bool loggedOn(StationFixture& f) {
  return f.screen.text.find("User Just Logged In...") != std::string::npos;
}

TEST(LogonTest, ReceivedLines) {
  // One stretch of received bytes and whether it must log the caller on; `what` labels a failing
  // row.
  struct Case {
    const char* what;
    std::string callsign;
    std::string air;
    bool logsOn;
  };
  // The word is VOK and the end of the callsign: W1AW gives VOK1AW, K1 gives VOKK1. Two rows fix
  // the limit of 80: after 81 letters the overlong line is already dropped and VOK1AW starts a new
  // one, but after 80 the V is the 81st character and goes with the drop, leaving OK1AW. In
  // "VOK1AW\n" the LF comes after six characters and does no harm; in "VOKK1\n" it is itself the
  // sixth and spoils the match.
  const Case cases[] = {
      {"word at the start of a line", "W1AW", "VOK1AW\r", true},
      {"word followed by more text", "W1AW", "VOK1AW please\r", true},
      {"word not at the start", "W1AW", "hi VOK1AW\r", false},
      {"word after an earlier line", "W1AW", "hi\rVOK1AW\r", true},
      {"lower case", "W1AW", "vok1aw\r", false},
      {"three letters, CR LF: tested twice, no match", "W1AW", "VOK\r\n", false},
      {"line feed ends a line too", "W1AW", "VOK1AW\n", true},
      {"a line over 80 is dropped; what follows starts anew", "W1AW",
       std::string(81, 'a') + "VOK1AW\r", true},
      {"the drop cuts into the word", "W1AW", std::string(80, 'a') + "VOK1AW\r", false},
      {"short callsign, CR", "K1", "VOKK1\r", true},
      {"short callsign, bare LF carries the LF into the test", "K1", "VOKK1\n", false},
      {"short callsign, longer line", "K1", "VOKK1X\r", false},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.st.s.config.callsign = c.callsign;
    // The trigger is held apart from the callsign, so a row has to set both for the two to agree.
    f.st.s.logonTrigger = logonTrigger(c.callsign);
    f.air(c.air);
    f.waiter.passLimit = 0;
    // No exit key is queued, so the run is cut short by ScriptEnded once the script is used up.
    // That is the expected end here, and the checks below read what the fixture holds by then.
    try {
      f.run(StateId::IdleReset);
    } catch (const ScriptEnded&) {
    }
    EXPECT_EQ(loggedOn(f), c.logsOn) << c.what;
    if (c.logsOn) {
      // A logon from the air must leave the pacing at 2 ticks and must not count as a local login.
      EXPECT_EQ(f.st.controller.pacingTicks(), 2) << c.what;
      EXPECT_FALSE(f.st.s.localLogin) << c.what;
    }
  }
}

// The word typed at the station's own keyboard goes through the same logon as one from the air:
// localLogin stays false, and the replies go out on the line.
TEST(LogonTest, SysOpTypingTheWordGivesARemoteLoginAndKeysReachTheController) {
  StationFixture f;
  f.waiter.then([&] { f.keyboard.type("VOK1AW\r"); });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::IdleReset), ScriptEnded);
  EXPECT_TRUE(loggedOn(f));
  EXPECT_FALSE(f.st.s.localLogin);
  EXPECT_EQ(f.st.controller.pacingTicks(), 2);
  // The 24 bytes are the two setup commands (9 and 8 bytes) and the typed word with its CR (7), so
  // nothing may come between the setup and the forwarded keys.
  EXPECT_EQ(f.serial.bytes().substr(0, 24), "ECHO OFF\rEAS OFF\rVOK1AW\r");
  EXPECT_NE(f.serial.bytes().find("x\r"), std::string::npos);  // the login keys up
}

// Control keys are orders to the station itself. Ctrl-B (0x02) and the exit key Ctrl-E (0x05) must
// act without either byte reaching the controller, while the screen shows received text with its
// line feeds taken out.
TEST(LogonTest, SysOpKeysAreNeverSentAndLineFeedsNeverShown) {
  StationFixture f;
  f.waiter.then([&] {
    f.keyboard.press(std::string(1, kCtrlB));  // identification: id.txt missing
  });
  f.air("one\r\ntwo\n");
  f.exitKey();
  EXPECT_EQ(f.run(StateId::IdleReset), 0);
  const std::string sent = f.serial.bytes();
  EXPECT_EQ(sent.find('\x02'), std::string::npos);
  EXPECT_EQ(sent.find('\x05'), std::string::npos);
  EXPECT_NE(f.screen.text.find("ID file not found"), std::string::npos);
  EXPECT_NE(f.screen.text.find("one\rtwo"), std::string::npos);
}

// Rows that differ by one letter mark where a prefix begins to count: .HEL and .HELLO both find
// help, .HE is too short, and lower case or a missing dot finds nothing.
TEST(CommandTable, PrefixesInOrder) {
  struct Case {
    const char* line;
    Command expected;
  };
  const Case cases[] = {
      {".HELP", help},
      {".HEL", help},
      {".HELLO", help},
      {".HE", nullptr},
      {".help", nullptr},
      {".EXIT", exitSignOff},
      {".DIR", listMessages},
      {".READ X", readMessage},
      {".REA", readMessage},
      {".WRITE X", writeMessage},
      {".TALK", pageSysop},
      {".RYS", tuningPattern},
      {".END", writeReminder},
      {".ABORT", writeReminder},
      {".DELETE X", deleteMessage},
      {".DEL", deleteMessage},
      {".XYZ", nullptr},
      {"HELP", nullptr},
  };
  for (const Case& c : cases) {
    // An unknown command gives a null entry, which is compared as a null handler so that one check
    // serves both kinds of row.
    const CommandEntry* e = findCommand(c.line);
    EXPECT_EQ(e ? e->run : nullptr, c.expected) << c.line;
  }
}

TEST(ErrorTrap, CodeAndActivityToOutcome) {
  // One failure, the circumstances it happens in, and what the trap must make of it.
  struct Case {
    int code;
    Activity activity;
    StateId next;
    const char* sent;                           // what goes out on the line, or "" for nothing
    const char* shown;                          // a line the screen must show, or ""
    Location step = Location::UploadWriteLine;  // the step that failed
  };
  // The code alone does not decide. Code 61 while uploading goes to RefusedUpload without a reply
  // when writing a line fails, but to the prompt with a warning when the step is UploadSave; while
  // identifying it ends the program.
  const Case cases[] = {
      {52, Activity::Reading, StateId::PromptStep, "== OLD is not a legal filename\r", ""},
      {52, Activity::Uploading, StateId::RefusedUpload, "", ""},
      {5, Activity::Uploading, StateId::RefusedUpload, "", ""},
      {53, Activity::Identifying, StateId::IdleReset, "", "ID file not found"},
      {53, Activity::StartingUp, StateId::End, "", "VOK232.CFG Not Found"},
      {53, Activity::Idle, StateId::PromptStep, "== OLD was not found on disk\r", ""},
      {53, Activity::Reading, StateId::PromptStep, "== OLD was not found on disk\r", ""},
      {5, Activity::Idle, StateId::PromptStep, "== OLD is not a legal filename\r", ""},
      {24, Activity::Idle, StateId::End, "", "** Check Terminal Unit or Setup File Information **"},
      // A full or write-protected disk answers the remote; the station's own steps still
      // end in the shutdown report.
      {61, Activity::Uploading, StateId::RefusedUpload, "", ""},
      {70, Activity::Uploading, StateId::RefusedUpload, "", "", Location::UploadOpen},
      {61, Activity::Idle, StateId::PromptStep,
       "== The message list could not be made: the disk is full\r", "", Location::ListWrite},
      {70, Activity::Reading, StateId::PromptStep,
       "== OLD could not be deleted: the disk or the file is write-protected\r", "",
       Location::DeleteFile},
      {70, Activity::Reading, StateId::PromptStep,
       "== OLD could not be read: the disk or the file is write-protected\r", "",
       Location::ReadOpen},
      {61, Activity::Uploading, StateId::PromptStep,
       "== Message OLD may not have been saved: the disk is full\r", "", Location::UploadSave},
      {70, Activity::Uploading, StateId::PromptStep,
       "== Message OLD could not be thrown away: the disk or the file is write-protected\r", "",
       Location::UploadAbort},
      {61, Activity::Identifying, StateId::End,
       "** Error 61 in line 420 **\r** System Shutdown **\rDe W1AW\r", " 61  420 ",
       Location::IdentifyRead},
      {25, Activity::Uploading, StateId::End,
       "** Error 25 in line 880 **\r** System Shutdown **\rDe W1AW\r", " 25  880 "},
      {57, Activity::Reading, StateId::End, "** Error 57 in line 880 **\r", ""},
      {7, Activity::Idle, StateId::End, "** Error 7 in line 880 **\r", ""},
  };
  for (const Case& c : cases) {
    StationFixture f;
    // The replies quote this name, so the expected texts hold OLD.
    f.st.s.currentName = "OLD";
    f.st.s.activity = c.activity;
    f.st.step = c.step;
    // The failure is made without a step of its own, so the one in the report comes from st.step,
    // set just above.
    const StateId next = trap(f.st, Failure(c.code));
    const std::string label =
        std::to_string(c.code) + "/" + std::to_string(static_cast<int>(c.activity));
    EXPECT_EQ(next, c.next) << label;
    // An empty `sent` is a check too: not one byte may go out. An empty `shown` leaves the screen
    // unchecked.
    if (*c.sent) {
      EXPECT_NE(f.serial.bytes().find(c.sent), std::string::npos)
          << label << ": " << f.serial.bytes();
    } else {
      EXPECT_EQ(f.serial.bytes(), "") << label;
    }
    if (*c.shown) {
      EXPECT_NE(f.screen.text.find(c.shown), std::string::npos) << label;
    }
    if (next == StateId::End) {
      EXPECT_EQ(f.st.exitStatus, 1) << label;
    }
    // The busy mark has to be down again after each outcome, the shutdown ones included.
    EXPECT_FALSE(f.st.trapBusy) << label;
  }
}

TEST(ErrorTrap, ShutdownReportKeysUpOnlyWhenNotTransmitting) {
  for (bool transmitting : {false, true}) {
    StationFixture f;
    ControllerSetup::keyed(f.st, transmitting);
    trap(f.st, Failure(62, {}, Location::IdentifyRead));
    // The key-up must be sent exactly when the station was not transmitting before; a second one
    // during a transmission fails the comparison as surely as a missing one.
    EXPECT_EQ(f.serial.bytes().find("x\r") != std::string::npos, !transmitting);
    EXPECT_NE(f.serial.bytes().find("** Error 62 in line 420 **\r"), std::string::npos);
  }
}

TEST(ErrorTrap, FailureDuringARecoveryEndsTheProgram) {
  StationFixture f;
  // With the first write failing, the not-found reply that code 53 normally gets while reading
  // cannot be sent. The trap must then end the program instead of returning to the prompt.
  f.serial.failWritesAfter = 0;  // the controller is switched off
  f.st.s.activity = Activity::Reading;
  EXPECT_EQ(trap(f.st, Failure(53)), StateId::End);
  EXPECT_EQ(f.st.exitStatus, 1);
  EXPECT_NE(f.screen.text.find("VOK232 stopped:"), std::string::npos);
}

TEST(ErrorTrap, BeforeTheLineIsOpenFailuresAreFatalMessagesNamingTheCause) {
  StationFixture f;
  // With the line closed there is nobody to reply to, so the failure's own detail text has to
  // reach the screen.
  f.st.controller.closeLine();
  f.st.s.activity = Activity::StartingUp;
  EXPECT_EQ(trap(f.st, Failure(64, "vok232.cfg field 4 (speed) is \"301\"")), StateId::End);
  EXPECT_NE(f.screen.text.find("VOK232 stopped: vok232.cfg field 4 (speed) is \"301\""),
            std::string::npos);
  EXPECT_EQ(f.st.exitStatus, 1);
}

TEST(ErrorTrap, LocalLoginRepliesAppearOnlyOnTheScreen) {
  StationFixture f;
  f.st.s.localLogin = true;
  f.st.s.currentName = "GONE";
  trap(f.st, Failure(53));
  trap(f.st, Failure(61, {}, Location::DeleteFile));
  // Code 25 brings the shutdown report, which for a local login also has to stay off the line.
  trap(f.st, Failure(25, {}, Location::UploadWriteLine));
  EXPECT_EQ(f.serial.bytes(), "");
  EXPECT_NE(f.screen.text.find("== GONE was not found on disk"), std::string::npos);
  EXPECT_NE(f.screen.text.find("== GONE could not be deleted: the disk is full"),
            std::string::npos);
  EXPECT_NE(f.screen.text.find("** Error 25 in line 880 **"), std::string::npos);
}

}  // namespace
}  // namespace vok::test
