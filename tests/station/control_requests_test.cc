// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's requests from afar on the fake devices: off the air in the middle of a
// reply, a page answered and a chat both ways, a session ended, the identification, the
// requests that do not apply where the station is, and the air kept across a restart.
#include "station/control_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/controller_setup.h"
#include "support/e2e_session.h"
#include "support/fake_service_notifier.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

const std::string kFrom = " (via test, uid 1000 pid 4242)";
const std::string kPaging = kKeyUp + "== QRX Please\r== Paging Hiram\r";
const std::string kSignOff =
    "De W1AW VOK\r\rThank you for checking in.\r\rW1AW VOK Off at 12:34:56 UTC on 12-22-2026\r" +
    kKeyDown;

void runToQuiet(StationFixture& f, StateId from = StateId::IdleScreen) {
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(from), ScriptEnded);
}

bool logged(const LoggedFixture& f, const std::string& event) {
  return f.log.text().find("Z " + event + "\n") != std::string::npos;
}

// A message of `n` distinct letters, to find in the bytes sent.
std::string letters(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(OffAir, InTheMiddleOfAReplyUnkeysWithinACharacterAndDropsTheCaller) {
  LoggedFixture f;
  f.files.files["LONG"] = letters(300);
  f.air("VOK1AW\r");
  f.air(".READ LONG\r");
  bool asked = false;
  f.waiter.onSleep = [&] {
    if (!asked && f.serial.bytes().ends_with("ABCDEFGHIJ")) {
      asked = true;
      f.control.request("off-air\nvia test");
    }
  };
  f.air("VOK1AW\r");  // heard off the air: not answered
  f.request("on-air\nvia test");
  f.air("VOK1AW\r");  // answered again
  runToQuiet(f);

  const std::string sent = f.serial.bytes();
  const std::size_t cut = sent.find("ABCDEFGHIJ");
  ASSERT_NE(cut, std::string::npos) << f.serial.transcript();
  const std::size_t after = cut + 10;
  // Ctrl-D and CR at once, nothing more paced; then only the idle monitor's setup, until
  // the station is back on the air (the monitor set up again) and answers the next logon
  // (its setup, then the key-up).
  EXPECT_EQ(sent.substr(after, 2 + 3 * kSetup.size() + kKeyUp.size()),
            "\x04\r" + kSetup + kSetup + kSetup + kKeyUp);
  const auto& w = f.serial.written;
  EXPECT_LE(w[after].tick - w[after - 1].tick, 2u) << "the Ctrl-D came a character late";
  EXPECT_EQ(f.control.replies, (std::vector<std::string>{"ok", "ok"}));
  for (const std::string& event :
       {"off the air" + kFrom, std::string("caller dropped: the station is off the air"),
        std::string("logon not answered: off the air"), "on the air" + kFrom})
    EXPECT_TRUE(logged(f, event)) << event << "\n" << f.log.text();
  EXPECT_NE(f.screen.text.find("Logon not answered: off the air"), std::string::npos);
  EXPECT_EQ(f.files.files.count("offair.txt"), 0u) << "removed once back on the air";
}

// Whatever a session left keyed or paused is released, and nothing else is written.
TEST(OffAir, RestartsAPausedControllerAndKeysDownAKeyedOne) {
  struct Case {
    bool keyed, paused;
    std::string sent;
  };
  const Case cases[] = {
      {false, false, ""},
      {true, false, "\x04\r"},
      {false, true, "\x11"},
      {true, true, "\x11\x04\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.size());
    StationFixture f;
    ControllerSetup::keyed(f.st, c.keyed);
    ControllerSetup::paused(f.st, c.paused);
    f.request("off-air");
    runToQuiet(f, StateId::CommandWait);
    EXPECT_EQ(f.serial.bytes(), c.sent + kSetup);
    EXPECT_FALSE(f.st.controller.transmitting());
    EXPECT_FALSE(f.st.controller.flowPaused());
    EXPECT_TRUE(f.st.controller.offAir());
  }
}

// A controller that does not take the Ctrl-D: the client is told, and the failure goes
// to the trap as any write's does (24: the station ends, saying why).
TEST(OffAir, AFailureToUnkeyIsToldToTheClientAndTrapped) {
  StationFixture f;
  ControllerSetup::keyed(f.st, true);
  f.waiter.then([&] {
    f.serial.failWritesAfter = 0;
    f.control.request("off-air");
  });
  EXPECT_EQ(f.run(StateId::CommandWait), 1);
  EXPECT_EQ(f.control.replies, std::vector<std::string>{
                                   "error the station met a failure carrying it out: failure 24"});
  EXPECT_NE(f.screen.text.find("** Check Terminal Unit or Setup File Information **"),
            std::string::npos);
}

TEST(OffAir, IsKeptInAFileUntilOnAirAndARestartStartsOffTheAir) {
  LoggedFixture f;
  f.request("off-air\nvia web 192.0.2.7");
  runToQuiet(f);
  EXPECT_EQ(f.files.files["offair.txt"],
            "off the air since 2026-12-22T12:34:56Z, by web 192.0.2.7\r\n");
  EXPECT_NE(f.screen.text.find("Ctrl-O: Back On The Air"), std::string::npos);

  // The station started again, with the file there; or with the air setting off.
  struct Case {
    bool file;
    bool setting;
    const char* logged;
  };
  const Case cases[] = {
      {true, false,
       "start: off the air (offair.txt: off the air since 2026-12-22T12:34:56Z, by web "
       "192.0.2.7)"},
      {false, true, "start: off the air (the air setting is off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    LoggedFixture again;
    again.files.files["vok232.cfg"] = "W1AW\r\nHiram\r\n1\r\n1200\r\nE\r\n7\r\n1\r\n";
    if (c.file) again.files.files["offair.txt"] = f.files.files["offair.txt"];
    again.st.options.startOffAir = c.setting;
    again.st.options.titleKey = false;
    again.air("VOK1AW\r");
    again.key(std::string(1, kCtrlB));  // no identification off the air either
    again.key(std::string(1, kCtrlO));  // back on the air from the console
    again.air("VOK1AW\r");
    runToQuiet(again, StateId::StartUp);
    EXPECT_TRUE(logged(again, c.logged)) << again.log.text();
    EXPECT_TRUE(logged(again, "logon not answered: off the air")) << again.log.text();
    EXPECT_NE(again.screen.text.find("Off the air: no identification"), std::string::npos);
    EXPECT_TRUE(logged(again, "on the air (Ctrl-O at the console)")) << again.log.text();
    const std::string sent = again.serial.bytes();
    // Released, set up, and keyed only for the logon after Ctrl-O.
    EXPECT_EQ(sent.find("x\r"), sent.rfind("x\r")) << again.serial.transcript();
    EXPECT_NE(sent.find(kSetup + kKeyUp), std::string::npos) << again.serial.transcript();
    EXPECT_EQ(again.files.files.count("offair.txt"), 0u);
  }
}

TEST(OffAir, TheServiceStatusSaysSo) {
  StationFixture f;
  FakeServiceNotifier notifier;
  f.st.notifier = &notifier;
  f.request("off-air");
  f.request("on-air");
  runToQuiet(f);
  EXPECT_EQ(notifier.messages, (std::vector<std::string>{"READY=1", "STATUS=Waiting for logon",
                                                         "STATUS=Off the air; waiting for logon",
                                                         "STATUS=Waiting for logon"}));
}

TEST(PageFromAfar, AnsweredChatsBothWaysAndEndsAtThePrompt) {
  LoggedFixture f;
  f.air("VOK1AW\r");
  f.air(".TALK\r");
  f.request("answer\nvia test");
  f.request("chat Good evening OM\nvia test");
  f.air("hello sysop\r");
  f.request("chat\nvia test");  // an empty line
  f.request("end-chat\nvia test");
  runToQuiet(f);
  EXPECT_TRUE(f.serial.bytes().ends_with(kPaging + "Good evening OM\r\r" + kPrompt))
      << f.serial.transcript();
  EXPECT_NE(f.screen.text.find("Type CTRL-A To End..."), std::string::npos);
  EXPECT_NE(f.screen.text.find("Good evening OM\rhello sysop\r"), std::string::npos);
  EXPECT_EQ(f.control.replies, (std::vector<std::string>{"ok", "ok", "ok", "ok"}));
  for (const std::string& event :
       {"control answer" + kFrom, "control chat \"Good evening OM\"" + kFrom,
        std::string("page answered: chat"), "control end-chat" + kFrom})
    EXPECT_TRUE(logged(f, event)) << event << "\n" << f.log.text();
}

TEST(PageFromAfar, AnsweredWhileThePageIsStillBeingSent) {
  LoggedFixture f;
  f.air("VOK1AW\r");
  f.air(".TALK\r");
  bool asked = false;
  f.waiter.onSleep = [&] {
    if (!asked && f.serial.bytes().ends_with("== QRX")) {
      asked = true;
      f.control.request("answer\nvia test");
    }
  };
  f.key(std::string(1, kCtrlA));
  runToQuiet(f);
  EXPECT_EQ(f.control.replies, std::vector<std::string>{"ok"});
  EXPECT_TRUE(logged(f, "control answer, taken as the page is sent" + kFrom)) << f.log.text();
  // The chat opened at the page wait's first pass: the Ctrl-A was the chat's.
  EXPECT_TRUE(logged(f, "page answered: chat")) << f.log.text();
  EXPECT_TRUE(f.serial.bytes().ends_with(kPaging + kPrompt)) << f.serial.transcript();
}

TEST(Requests, ThoseThatDoNotApplyAreRefusedWithTheReason) {
  struct Case {
    const char* where;
    std::vector<std::string> before;  // what brings the station there
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"idle", {}, "status", "ok state=idle air=on"},
      {"idle", {}, "answer", "refused no page is waiting"},
      {"idle", {}, "chat hello", "refused not in a chat"},
      {"idle", {}, "end-chat", "refused not in a chat"},
      {"idle", {}, "end-session", "refused no caller is logged in"},
      {"idle", {}, "on-air", "ok"},  // on the air already: nothing changes
      {"idle", {}, "identify please", "error identify takes no text"},
      {"session", {"VOK1AW\r"}, "status", "ok state=session air=on"},
      {"session", {"VOK1AW\r"}, "identify", "refused not at the idle monitor"},
      {"session", {"VOK1AW\r"}, "answer", "refused no page is waiting"},
      {"upload", {"VOK1AW\r", ".WRITE NOTE\r"}, "status", "ok state=upload air=on"},
      {"upload", {"VOK1AW\r", ".WRITE NOTE\r"}, "chat hi", "refused not in a chat"},
      {"page", {"VOK1AW\r", ".TALK\r"}, "status", "ok state=page air=on"},
      {"page", {"VOK1AW\r", ".TALK\r"}, "end-chat", "refused not in a chat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ": " + c.request);
    LoggedFixture f;
    for (const std::string& bytes : c.before) f.air(bytes);
    f.request(c.request);
    runToQuiet(f);
    EXPECT_EQ(f.control.replies, std::vector<std::string>{c.reply});
    if (c.reply.starts_with("refused")) {
      EXPECT_NE(f.log.text().find(" refused: " + c.reply.substr(8)), std::string::npos)
          << f.log.text();
    }
  }
}

TEST(IdentifyFromAfar, AtTheIdleMonitorAsCtrlBAndNotOffTheAir) {
  LoggedFixture f;
  f.files.files["id.txt"] = "W1AW station";
  f.request("identify\nvia test");
  f.request("off-air\nvia test");
  f.request("identify\nvia test");
  runToQuiet(f);
  EXPECT_EQ(f.control.replies,
            (std::vector<std::string>{"ok", "ok", "refused the station is off the air"}));
  EXPECT_NE(f.serial.bytes().find(kKeyUp + "W1AW station\r" + kKeyDown), std::string::npos)
      << f.serial.transcript();
  EXPECT_TRUE(logged(f, "identification sent (id.txt, asked via test, uid 1000 pid 4242)"))
      << f.log.text();
}

TEST(EndSession, TheCallerGetsTheSignOffOfExit) {
  LoggedFixture f;
  f.air("VOK1AW\r");
  f.request("end-session\nvia test");
  f.request("status");
  runToQuiet(f);
  EXPECT_TRUE(f.serial.bytes().ends_with(kPrompt + kKeyUp + kSignOff + kSetup))
      << f.serial.transcript();
  EXPECT_EQ(f.control.replies, (std::vector<std::string>{"ok", "ok state=idle air=on"}));
  EXPECT_TRUE(logged(f, "control end-session" + kFrom)) << f.log.text();
  EXPECT_TRUE(logged(f, "sign-off")) << f.log.text();
}

// Ended in the middle of an upload, or of a reply: the message keeps its whole lines,
// and the sign-off follows at once.
TEST(EndSession, AnUploadKeepsItsWholeLinesAndAReplyIsCutShort) {
  LoggedFixture f;
  f.air("VOK1AW\r");
  f.air(".WRITE NOTE\r");
  f.air("line one\rpart of line t");
  f.request("end-session\nvia test");
  runToQuiet(f);
  EXPECT_EQ(f.files.files["NOTE"], "line one\r\n");
  EXPECT_TRUE(logged(f,
                     "written NOTE: 10 bytes kept, the upload cut off by the SysOp, who "
                     "ended the session"))
      << f.log.text();
  EXPECT_TRUE(f.serial.bytes().ends_with(kKeyUp + kSignOff + kSetup)) << f.serial.transcript();

  LoggedFixture g;
  g.files.files["LONG"] = letters(300);
  g.air("VOK1AW\r");
  g.air(".READ LONG\r");
  bool asked = false;
  g.waiter.onSleep = [&] {
    if (!asked && g.serial.bytes().ends_with("ABCDE")) {
      asked = true;
      g.control.request("end-session\nvia test");
    }
  };
  runToQuiet(g);
  // The second key-up within the transmission, as a failure's reply makes one.
  EXPECT_TRUE(g.serial.bytes().ends_with("ABCDE" + kKeyUp + kSignOff + kSetup))
      << g.serial.transcript();
}

}  // namespace
}  // namespace vok::test
