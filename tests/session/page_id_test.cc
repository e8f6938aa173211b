// SPDX-License-Identifier: GPL-3.0-or-later
// Paging the SysOp, the chat, and the station identification.
#include <gtest/gtest.h>

#include "link/controller.h"
#include "session/page_chat.h"
#include "support/fake_session.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

const std::string kPaging = kKeyUp + "== QRX Please\r== Paging Hiram\r";
const std::string kSorry = "== Sorry, Hiram did not answer.  Try later or .WRITE a Message.\r\r";

TEST(Page, AnsweredChatSendsKeysShowsTheAirAndEndsAtThePrompt) {
  StationFixture f;
  f.air(".TALK\r");
  f.key(" ");
  f.waiter.then([&] { f.keyboard.type("hi\r"); });
  f.air("hello sysop\r\n");
  f.key(std::string(1, kCtrlA));
  runToQuiet(f);
  EXPECT_EQ(f.serial.bytes(), kPaging + "hi\r" + kPrompt);
  EXPECT_NE(f.screen.text.find("Press <SPACE> To Chat..."), std::string::npos);
  EXPECT_NE(f.screen.text.find("Type CTRL-A To End..."), std::string::npos);
  // The air's line feed is not shown: the prompt's two empty lines follow the CR.
  EXPECT_NE(f.screen.text.find("hello sysop\r\n\nDe W1AW VOK: Next?"), std::string::npos);
}

TEST(Page, ALocalLoginsPageSendsChatKeysAndRunsNoPageCommand) {
  StationFixture f;
  f.st.s.localLogin = true;
  f.waiter.then([&] { f.keyboard.type(".TALK\r"); });
  f.key(" ");
  f.key("k");
  f.key(std::string(1, kCtrlA));
  f.st.options.pageCommand = "notify-sysop";
  runToQuiet(f);
  EXPECT_EQ(f.serial.bytes(), "k");
  // The SysOp at the keyboard is not told of a page of their own.
  EXPECT_TRUE(f.commands.started.empty());
}

// The page command is started as the page begins, before the station keys up, with the
// station's callsign and SysOp and the caller's logon time; whether it starts or not,
// the station sends exactly what it sends without one.
TEST(Page, PageCommandStartsFirstAndNeverChangesWhatTheStationSends) {
  const auto page = [](StationFixture& f) {
    f.air("VOK1AW\r");
    f.air(".TALK\r");
    f.key("n");
    runToQuiet(f, StateId::IdleScreen);
  };
  StationFixture plain;
  page(plain);
  ASSERT_NE(plain.serial.bytes().find(kSorry), std::string::npos) << plain.serial.bytes();

  struct Case {
    std::string command;
    std::string refuse;  // what start() reports: empty when the command started
    std::string shown;   // the line on the screen, if any
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"notify-sysop --urgent", "", ""},
      {"notify-sysop", "cannot start it: Resource temporarily unavailable",
       "Page command not run: cannot start it: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.st.options.pageCommand = c.command;
    f.commands.refuse = c.refuse;
    std::string sentBefore;
    f.commands.onStart = [&] { sentBefore = f.serial.bytes(); };
    page(f);
    EXPECT_EQ(f.serial.bytes(), plain.serial.bytes()) << c.command;
    if (c.command.empty()) {
      EXPECT_TRUE(f.commands.started.empty());
      continue;
    }
    ASSERT_EQ(f.commands.started.size(), 1u) << c.command;
    EXPECT_EQ(f.commands.started[0].command, c.command);
    const std::string banner = f.serial.bytes();
    const std::size_t online = banner.find("W1AW VOK Online at ");
    ASSERT_NE(online, std::string::npos);
    const std::string time = banner.substr(online + 19, 8);
    const std::string date = banner.substr(online + 19 + 8 + 8, 10);
    const CommandEnvironment expected = {{"VOK232_CALLSIGN", "W1AW"},
                                         {"VOK232_SYSOP", "Hiram"},
                                         {"VOK232_LOGON_TIME", time},
                                         {"VOK232_LOGON_DATE", date}};
    EXPECT_EQ(f.commands.started[0].environment, expected);
    // Started when the prompt had keyed down and before the page's key-up.
    EXPECT_TRUE(sentBefore.ends_with("Next?\r\r\x04\r")) << sentBefore;
    if (c.shown.empty()) {
      EXPECT_EQ(f.screen.text.find("Page command"), std::string::npos);
    } else {
      EXPECT_NE(f.screen.text.find(c.shown), std::string::npos) << c.shown;
    }
  }
}

TEST(Page, RefusedByAnyOtherKey) {
  StationFixture f;
  f.air(".TAL\r");
  f.key("n");
  runToQuiet(f);
  EXPECT_EQ(f.serial.bytes(), kPaging + kSorry + kPrompt);
}

TEST(Page, GivesUpWhenTheIdleCountReaches20000) {
  struct Case {
    std::uint32_t countAtPage;  // idleCount when the page's wait begins
    long pagePauses;            // passes the wait pauses for before it gives up
  };
  for (const Case& c : {Case{19000, 999}, Case{kPageGiveUpPasses - 1, 0}}) {
    // Allowed exactly pagePauses paused passes, the page gives up; one fewer, it still waits.
    for (long allowed : {c.pagePauses - 1, c.pagePauses}) {
      if (allowed < 0) continue;
      StationFixture f;
      // The pass that reads the command line counts once before the page starts.
      f.st.s.idleCount = c.countAtPage - 1;
      f.serial.receive(".TALK\r");
      f.waiter.passLimit = allowed;
      EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
      const bool refused = f.serial.bytes() == kPaging + kSorry + kPrompt;
      EXPECT_EQ(refused, allowed == c.pagePauses)
          << c.countAtPage << " with " << allowed << " passes";
    }
  }
}

TEST(Page, AHundredSilentSecondsInOneWaitGiveUpAtExactly20000) {
  StationFixture f;
  f.serial.receive(".TALK\r");
  f.waiter.then([&] { f.waiter.nextPause = 200ull * 1000000000ull; });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.serial.bytes(), kPaging + kSorry + kPrompt);
  EXPECT_EQ(f.waiter.passes, 2);  // the page's one wait, then the command wait loop's
}

TEST(Page, AtOrPast20000OnlyAKeyEndsTheWait) {
  StationFixture f;
  f.st.s.idleCount = kPageGiveUpPasses;
  f.serial.receive(".TALK\r");
  f.waiter.passLimit = 30000;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.serial.bytes(), kPaging);  // still waiting for the SysOp
}

TEST(Page, TheCallIsFiftyTonesInFiveRisingSweeps) {
  FakeSpeaker speaker;
  soundCall(speaker);
  ASSERT_EQ(speaker.tones.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(speaker.tones[i].hertz, static_cast<int>(100 * (i % 10 + 1))) << i;
    EXPECT_EQ(speaker.tones[i].units, 1) << i;
  }
}

// Identification: Ctrl-B at the idle monitor.
std::string identifyWith(StationFixture& f, const char* id) {
  if (id) f.files.files["id.txt"] = id;
  f.key(std::string(1, kCtrlB));
  f.exitKey();
  f.run(StateId::IdleReset);
  return f.serial.bytes();
}

TEST(Identify, EachFieldOfTheFileIsALine) {
  struct Case {
    const char* file;
    const char* lines;
  };
  // Each file in both line-end styles: CR LF, and LF alone as Linux editors write it.
  const Case cases[] = {
      {"W1AW Mailbox station", "W1AW Mailbox station\r"},
      {"Hello, world\r\n", "Hello\rworld\r"},
      {"Hello, world\n", "Hello\rworld\r"},
      {"one\r\ntwo\r\n", "one\rtwo\r"},
      {"one\ntwo\n", "one\rtwo\r"},
      {"\"a, b\"\r\nc", "a, b\rc\r"},
      {"\"a, b\"\nc", "a, b\rc\r"},
      {"W1AW mailbox\r\n\r\nQTH Newington\r\n", "W1AW mailbox\r\rQTH Newington\r"},
      {"W1AW mailbox\n\nQTH Newington\n", "W1AW mailbox\r\rQTH Newington\r"},
  };
  for (const Case& c : cases) {
    StationFixture f;
    const std::string sent = identifyWith(f, c.file);
    EXPECT_EQ(sent, std::string("ECHO OFF\rEAS OFF\rECHO OFF\rEAS OFF\r") + kKeyUp + c.lines +
                        "\r\x04\rECHO OFF\rEAS OFF\r")
        << c.file;
  }
}

// An id.txt with no line to send is taken as a missing one: the notice on the screen, the
// station goes on, and nothing of it (nor of a failure) goes out on the air.
TEST(Identify, AFileWithNoLineIsTakenAsMissing) {
  const struct {
    const char* what;
    const char* file;  // null: none
    bool directory;
  } cases[] = {
      {"missing", nullptr, false}, {"empty", "", false},           {"a lone Ctrl-Z", "\x1a", false},
      {"blanks", "  \t ", false},  {"a directory", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationFixture f;
    if (c.directory) f.files.directories["ID.TXT"] = true;
    EXPECT_EQ(identifyWith(f, c.file), "ECHO OFF\rEAS OFF\rECHO OFF\rEAS OFF\r");
    EXPECT_NE(f.screen.text.find("\n\nID file not found\n\n"), std::string::npos);
    EXPECT_EQ(f.st.exitStatus, 0);
  }
  // Blanks after the last line are no line of their own.
  StationFixture trailing;
  EXPECT_EQ(
      identifyWith(trailing, "W1AW\r\n   "),
      "ECHO OFF\rEAS OFF\rECHO OFF\rEAS OFF\r" + kKeyUp + "W1AW\r\r\x04\rECHO OFF\rEAS OFF\r");
  EXPECT_EQ(trailing.st.exitStatus, 0);
}

TEST(Identify, PacingIsWhatTheLastLogonTestLeft) {
  struct Case {
    const char* before;  // what happened since start-up
    std::uint16_t pacing;
  };
  for (const Case& c : {Case{"no logon test", 0}, Case{"remote", 2}, Case{"local", 1}}) {
    StationFixture f;
    f.st.controller.setPacing(c.pacing);
    f.files.files["id.txt"] = "AB";
    identifyWith(f, "AB");
    const std::string t = f.serial.transcript();
    const std::string gap = c.pacing ? "[+" + std::to_string(c.pacing) + "]" : "";
    EXPECT_NE(t.find("A" + gap + "B" + gap + "<CR>[+18]<CR><^D>"), std::string::npos)
        << c.before << ": " << t;
  }
}

}  // namespace
}  // namespace vok::test
