// SPDX-License-Identifier: GPL-3.0-or-later
// Scenarios of a whole login on the fake devices: what goes out on the line, byte for
// byte, and what the SysOp sees.
#include <gtest/gtest.h>

#include "link/controller.h"
#include "link/loop_pause.h"
#include "session/command_loop.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// Runs the station's state machine against scripted fake devices and compares the serial line and
// the screen with exact text. Steps queued on the fixture are played one by one as the station
// pauses, so a remote's lines, the SysOp's keys and jumps of time arrive in the order written. A
// script finishes with the exit key, or with a pass limit whose overrun throws ScriptEnded. Runs
// given StateId::CommandWait begin inside a login, so their transcripts hold no logon setup or
// banner.
const std::string kKeyUp = "x<CR><CR><CR>::: De W1AW VOK :::<CR><CR><CR>";
const std::string kPrompt = "<CR><CR>De W1AW VOK: Next?<CR><CR><^D><CR>";

// The line's transcript from the first key-up on, without ticks.
std::string reply(const StationFixture& f) {
  const std::string t = f.serial.transcript(false);
  const std::size_t at = t.find("x<CR>");
  // Without a key-up the whole transcript comes back, so a failed comparison still prints what was
  // sent.
  return at == std::string::npos ? t : t.substr(at);
}

TEST(Session, RemoteLogonHelpAndExit) {
  StationFixture f;
  f.air("VOK1AW\r\n");
  f.air(".HELP\r\n");
  f.air(".EXIT\r\n");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);

  const std::string t = f.serial.transcript(false);
  const std::string banner =
      "ECHO OFF<CR>EAS OFF<CR>" + kKeyUp +
      "W1AW VOK Online at 12:34:56 UTC on 12-22-2026<CR><CR>Type: .HELP for Commands<CR>"
      "      .EXIT to logout<CR><CR>New Users: Type .READ HELP<CR><CR>"
      "Begin and end all commands with AT LEAST one CR/LF.<CR><CR>De W1AW VOK: Next?<CR>"
      "<CR><^D><CR>";
  // Idle reset, the logon's setup, banner and key-down.
  const std::string idleSetup = "ECHO OFF<CR>EAS OFF<CR>";
  // The setup pair is expected twice in a row: once from the idle reset, and once at the head of
  // the banner string for the logon.
  ASSERT_EQ(t.substr(0, idleSetup.size() + banner.size()), idleSetup + banner);
  std::size_t help = t.find(kKeyUp + "Commands<CR>========<CR><CR>.HELP          This Menu<CR>");
  ASSERT_NE(help, std::string::npos);
  // Searching from the menu's start keeps the prompt that closed the banner from being taken for
  // the one after the help.
  EXPECT_NE(
      t.find("Don't forget to ID, this can be done before each command.<CR><CR>" + kPrompt, help),
      std::string::npos);
  EXPECT_NE(t.find(kKeyUp + "De W1AW VOK<CR><CR>Thank you for checking in.<CR><CR>"
                            "W1AW VOK Off at 12:34:56 UTC on 12-22-2026<CR><CR><^D><CR>"
                            "ECHO OFF<CR>EAS OFF<CR>"),
            std::string::npos);
  EXPECT_EQ(f.speaker.beeps, 1);
  EXPECT_NE(f.screen.text.find("User Just Logged In..."), std::string::npos);
  EXPECT_NE(f.screen.text.find("Thanks for using VOK232!"), std::string::npos);
}

TEST(Session, BannerTimingIsTwoTicksACharacter) {
  StationFixture f;
  f.air("VOK1AW\r");
  f.waiter.passLimit = 0;
  // With a limit of 0, the first pause after the scripted steps throws, which ends a run that has
  // no exit key.
  EXPECT_THROW(f.run(), ScriptEnded);
  const std::string t = f.serial.transcript();
  // The key-up waits 108 ticks; the first banner characters go at two ticks each.
  EXPECT_NE(t.find("x<CR>[+108]<CR><CR>:[+2]:"), std::string::npos);
  EXPECT_NE(t.find("W[+2]1[+2]A[+2]W[+2] [+2]V"), std::string::npos);
  // The last characters keep the two-tick gap, but the CR after them is followed by 18 ticks
  // before the closing CR and key-down.
  EXPECT_NE(t.find("N[+2]e[+2]x[+2]t[+2]?[+2]<CR>[+18]<CR><^D><CR>"), std::string::npos);
}

TEST(Session, LocalLoginIsScreenOnlyAtOneTickACharacter) {
  StationFixture f;
  f.key(std::string(1, kCtrlA));
  f.waiter.then([&] { f.keyboard.type(".EXIT\r"); });
  f.exitKey();
  f.run();
  // The idle and login setup commands go out; nothing of the login does.
  EXPECT_EQ(f.serial.bytes(), "ECHO OFF\rEAS OFF\rECHO OFF\rEAS OFF\rECHO OFF\rEAS OFF\r");
  EXPECT_NE(f.screen.text.find("W1AW VOK Online at 12:34:56 UTC on 12-22-2026\n"),
            std::string::npos);
  EXPECT_NE(f.screen.text.find(".EXIT\r\n\nDe W1AW VOK\n\nThank you for checking in."),
            std::string::npos);
  EXPECT_EQ(f.st.controller.pacingTicks(), 1);
  const std::string online = "W1AW VOK Online at 12:34:56 UTC on 12-22-2026";
  // Joined without line ends on purpose: the tick total below counts one tick for each of these
  // characters and none for a CR. The online line alone is 45 characters, so 45 ticks.
  const std::string banner =
      online +
      "Type: .HELP for Commands      .EXIT to logoutNew Users: Type .READ HELP"
      "Begin and end all commands with AT LEAST one CR/LF.De W1AW VOK: Next?";
  const std::string signoff =
      "De W1AW VOKThank you for checking in.W1AW VOK Off at 12:34:56 UTC on 12-22-2026";
  // Equality also shows that echoing the typed .EXIT costs no ticks.
  EXPECT_EQ(f.clock.total, banner.size() + signoff.size());
}

TEST(Session, TimeoutSignOffAfter35000SilentPasses) {
  StationFixture f;
  f.air("VOK1AW\r");
  // The limit lies above the 35000 passes of the timeout, leaving some 5000 more in which any
  // further output would show up in the transcript.
  f.waiter.passLimit = 40000;
  f.waiter.then([&] { f.waiter.passes = 0; });  // count from the first pass of the login
  f.waiter.then([&] { f.serial.receive("hello there\r"); });  // not a command: no reset
  EXPECT_THROW(f.run(), ScriptEnded);
  const std::string t = f.serial.transcript(false);
  // The capital in "Off At" and the "73" set this sign-off apart from the one .EXIT sends, so the
  // search cannot match that by mistake.
  const std::size_t timeout = t.find(kKeyUp +
                                     "** TIMEOUT **<CR><CR>73 De W1AW VOK<CR><CR>"
                                     "W1AW VOK Off At 12:34:56 UTC on 12-22-2026<CR><CR><^D><CR>");
  ASSERT_NE(timeout, std::string::npos);
  // Then the idle screen and its reset, and nothing more.
  EXPECT_EQ(t.substr(t.find("<^D>", timeout)), "<^D><CR>ECHO OFF<CR>EAS OFF<CR>");
  EXPECT_NE(f.screen.text.find("** VOK232 **"), std::string::npos);
}

TEST(Session, TimeoutCountsPassesNotCharacters) {
  StationFixture f;
  // The pass that the characters interrupt counts to 34998, the pass that drains all three to
  // 34999, and the next reaches 35000 without another pause.
  f.st.s.idleCount = kLoginTimeoutPasses - 3;
  f.air("abc");  // three characters drained in one pass: one count
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_NE(f.serial.bytes().find("** TIMEOUT **"), std::string::npos);
  EXPECT_EQ(f.waiter.passes, 2);  // one pause in the login, one at the idle monitor
}

// Passes are time: a pause counts the passes that went by during it.
TEST(Session, TimeJumpingPastTheTimeoutSignsOffAtExactly35000) {
  StationFixture f;
  std::uint64_t firstDeadline = 0;
  f.waiter.then([&] {
    firstDeadline = f.waiter.lastDeadline;
    f.waiter.nextPause = 600ull * 1000000000ull;  // ten minutes in one pause
  });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  // The first pass is counted before the pause, so the wait asked for covers the other 34999.
  EXPECT_EQ(firstDeadline, (kLoginTimeoutPasses - 1) * kPassNanos);  // one wait, to the timeout
  // The pause overran the timeout by far, yet the count stops at the limit instead of taking in
  // the extra passes.
  EXPECT_EQ(f.st.s.idleCount, kLoginTimeoutPasses);
  EXPECT_EQ(f.serial.bytes().find("x\r"), 0u);
  EXPECT_NE(f.serial.bytes().find("** TIMEOUT **"), std::string::npos);
  EXPECT_EQ(f.waiter.passes, 2);  // the jump, then the idle monitor
}

TEST(Session, AKeyMidWaitIsTakenAtOnceAndTheWaitGoesOnToTheTimeout) {
  StationFixture f;
  f.waiter.then([&] {
    f.keyboard.press("A");
    f.waiter.nextPause = kPassNanos / 5;  // a fifth of the way into the pass
  });
  std::string lineAtNextPause;
  std::uint32_t countAtNextPause = 0;
  std::uint64_t deadlineAtNextPause = 0;
  // The values are copied during the pause because the run goes on to the sign-off, after which
  // the state no longer shows them.
  f.waiter.then([&] {
    lineAtNextPause = f.st.s.commandLine;
    countAtNextPause = f.st.s.idleCount;
    deadlineAtNextPause = f.waiter.lastDeadline;
    f.waiter.nextPause = 600ull * 1000000000ull;
  });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(lineAtNextPause, "A");
  EXPECT_EQ(countAtNextPause, 3u);  // the pass the key ended, the key's pass, this one
  // Three passes are already counted, so 35000 - 3 = 34997 are left to wait; the key did not
  // restart the timeout.
  EXPECT_EQ(deadlineAtNextPause, (kLoginTimeoutPasses - 3) * kPassNanos);
  EXPECT_EQ(f.st.s.idleCount, kLoginTimeoutPasses);
  EXPECT_NE(f.serial.bytes().find("** TIMEOUT **"), std::string::npos);
}

TEST(Session, InvalidCommandAndLowerCaseHelp) {
  StationFixture f;
  f.st.controller.setPacing(2);
  f.air(".help\r\n");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  // Case matters in a command name: .help is refused, and the reply quotes it as it was sent.
  EXPECT_EQ(reply(f),
            kKeyUp + "== .help is not a valid command<CR>== Please try again<CR>" + kPrompt);
}

TEST(Session, TuningPatternEndsItsTransmissionBeforeThePrompt) {
  StationFixture f;
  f.air(".RYS\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  std::string ry;
  // 39 pairs make a line of 78 characters, in lower case on the line and in upper case on the
  // screen.
  for (int i = 0; i < 39; ++i) ry += "ry";
  EXPECT_EQ(reply(f), kKeyUp + ry + "<CR><^D><CR>" + kPrompt);
  std::string screenRy;
  for (int i = 0; i < 39; ++i) screenRy += "RY";
  EXPECT_NE(f.screen.text.find(screenRy + "\n"), std::string::npos);
}

TEST(Session, StrayEndOrAbortLineGetsTheReminder) {
  // Trailing text and a longer word such as .ENDX get the same reply as the bare command.
  for (const char* line : {".END\r", ".ABORT now\r", ".ENDX\r"}) {
    StationFixture f;
    f.air(line);
    f.waiter.passLimit = 0;
    EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
    EXPECT_EQ(reply(f), kKeyUp + "== That command is used with the .WRITE command<CR>" + kPrompt)
        << line;
  }
}

// A name is kept within a login, but a nameless command never names another caller's.
TEST(Session, NoReplyNamesANameTakenInAnEarlierLogin) {
  StationFixture f;
  // The file must exist so that the first login's .READ succeeds and leaves a name behind.
  f.files.files["HELP"] = "h\r\n";
  f.air("VOK1AW\r");
  f.air(".READ HELP\r");
  f.air(".EXIT\r");
  f.air("VOK1AW\r");
  f.air(".READ\r");
  f.air(".WRITE\r");
  f.air("secret\r.END\r");
  f.air(".READ NOTE\r");
  f.air(".DEL\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(), ScriptEnded);
  const std::string t = f.serial.transcript(false);
  const std::size_t second = t.find("Thank you for checking in.");
  ASSERT_NE(second, std::string::npos);
  // Cutting at the first login's sign-off leaves out its own, legitimate use of HELP.
  const std::string later = t.substr(second);
  EXPECT_EQ(later.find("== HELP"), std::string::npos) << later;
  // The two spaces are the empty name between "==" and "is".
  EXPECT_NE(later.find("==  is not a legal filename<CR>"), std::string::npos);
  EXPECT_NE(later.find("== Your message/file was not saved to disk<CR>"
                       "==  is not a legal filename<CR>"),
            std::string::npos);
  EXPECT_NE(later.find("== NOTE is not a legal filename<CR>"), std::string::npos);  // this login's
}

TEST(Session, LinesWithoutFullStopGetNoReplyAndOverlongLinesAreCut) {
  StationFixture f;
  f.air("hello\r\n\r");
  // 81 characters cut back to "." then "HEL": the help runs.
  f.air(std::string(81, 'a') + "HEL\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(reply(f).substr(0, kKeyUp.size() + 8), kKeyUp + "Commands");
  // Key-up at position 0 proves that neither "hello" nor the empty lines drew a reply.
  EXPECT_EQ(f.serial.transcript(false).find("x<CR>"), 0u);  // nothing before the help
}

TEST(Session, KeysTypedDuringALoginAreEchoedButNeverSent) {
  StationFixture f;
  f.waiter.then([&] { f.keyboard.type("zz\r"); });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  // The line typed has no full stop, so it gets no reply either, and the serial side stays empty.
  EXPECT_EQ(f.serial.bytes(), "");
  EXPECT_NE(f.screen.text.find("zz"), std::string::npos);
}

TEST(Session, OverflowOfTheReceiveRingEndsInTheShutdownReport) {
  StationFixture f;
  // All 600 bytes arrive within one pause, so the station cannot drain any of them before the ring
  // is full.
  f.waiter.then([&] { f.serial.receive(std::string(600, 'q')); });
  EXPECT_EQ(f.run(), 1);
  EXPECT_EQ(f.sentAfter("EAS OFF\r"),
            "x\r\r\r::: De W1AW VOK :::\r\r\r** Error 69 in line 220 **\r** System Shutdown **\r"
            "De W1AW\r\r\x04\r");
  // Taking the text from the last clear on checks that the error and line numbers are all that
  // remains on the screen.
  EXPECT_EQ(f.screen.text.substr(f.screen.text.rfind("<CLS>")), "<CLS>\n 69  220 \n");
}

TEST(Session, TenThousandLoginsKeepTheStackFlat) {
  StationFixture f;
  const char* deepest = nullptr;
  const char* deepestEarly = nullptr;
  int logins = 0;
  std::function<void()> next;
  next = [&] {
    char probe;
    // Takes the stack to grow towards lower addresses, so the lowest probe address is the deepest
    // call.
    if (!deepest || &probe < deepest) deepest = &probe;
    // The baseline is taken on the eleventh call, once the first ten logins have been through
    // every state they use.
    if (logins == 10) deepestEarly = deepest;
    // Calls 1 to 10000 each send a login and queue this step again; call 10001 presses Ctrl-E
    // instead, hence the final count of 10001.
    if (logins++ < 10000) {
      f.serial.receive("VOK1AW\r.EXIT\r");
      f.waiter.then(next);
    } else {
      f.keyboard.press(std::string(1, kCtrlE));
    }
  };
  f.st.s.config.callsign = "W1AW";
  f.waiter.then(next);
  f.serial.clock.now = 0;
  EXPECT_EQ(f.run(), 0);
  EXPECT_EQ(logins, 10001);
  ASSERT_NE(deepestEarly, nullptr);
  // If a login left even one frame behind, later probes would lie lower than the early one and the
  // two would differ.
  EXPECT_EQ(deepest, deepestEarly) << "the stack grew by " << (deepestEarly - deepest) << " bytes";
}

}  // namespace
}  // namespace vok::test
