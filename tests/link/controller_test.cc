// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/controller.h"

#include <gtest/gtest.h>

#include "link/tick_clock.h"
#include "support/controller_setup.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

TEST(ControllerLink, RemoteReplyIsFramedPacedAndTimedToTheTick) {
  StationFixture f;
  f.st.controller.setPacing(2);
  f.st.s.config.callsign = "K1A";
  f.st.controller.startTransmission();
  f.st.controller.sendLine("Hi");
  f.st.controller.endTransmission();
  // "x" CR, 108 ticks, CR CR, header paced at 2 ticks, CR CR CR, the line, CR, 18 ticks, CR ^D CR.
  EXPECT_EQ(f.serial.transcript(),
            "x<CR>[+108]<CR><CR>:[+2]:[+2]:[+2] [+2]D[+2]e[+2] [+2]K[+2]1[+2]A[+2] [+2]V[+2]O[+2]K"
            "[+2] [+2]:[+2]:[+2]:[+2]<CR><CR><CR>H[+2]i[+2]<CR>[+18]<CR><^D><CR>");
  EXPECT_FALSE(f.st.controller.transmitting());
  // The screen shows what the listener gets and not the controller's commands: x with its CR and
  // ^D with its CR are absent, and each other CR appears as a newline.
  EXPECT_EQ(f.screen.text, "\n\n::: De K1A VOK :::\n\n\nHi\n\n");
}

// The first key-up's bytes are cleared, so the transcript holds the second alone. It is left
// without tick gaps, since only the bytes and their order matter here.
TEST(ControllerLink, SecondKeyUpDuringATransmissionSendsCommandAndHeaderAgain) {
  StationFixture f;
  f.st.controller.startTransmission();
  f.serial.clearWritten();
  f.st.controller.startTransmission();
  EXPECT_EQ(f.serial.transcript(false), "x<CR><CR><CR>::: De W1AW VOK :::<CR><CR><CR>");
  EXPECT_TRUE(f.st.controller.transmitting());
}

// A local login keeps the screen's line ends but drops the header. The total of 3 ticks also shows
// that neither the 108-tick key-up wait nor the 18-tick key-down wait is spent.
TEST(ControllerLink, LocalLoginWritesNothingToTheLine) {
  StationFixture f;
  f.st.s.localLogin = true;
  f.st.controller.setPacing(1);
  f.st.controller.startTransmission();
  f.st.controller.sendLine("abc");
  f.st.controller.endTransmission();
  EXPECT_EQ(f.serial.bytes(), "");
  EXPECT_EQ(f.screen.text, "\n\nabc\n\n");
  EXPECT_EQ(f.clock.total, 3u);  // one tick a character
  EXPECT_FALSE(f.st.controller.transmitting());
}

// Pacing waits after each character of the text and not after the CR that sendLine adds, so an
// empty line costs 0 ticks even at a pace of 2.
TEST(ControllerLink, EmptyLineWaitsNoTicks) {
  StationFixture f;
  f.st.controller.setPacing(2);
  f.st.controller.sendLine("");
  EXPECT_EQ(f.serial.transcript(), "<CR>");
  EXPECT_EQ(f.clock.total, 0u);
  EXPECT_EQ(f.screen.text, "\n");
}

TEST(ControllerLink, SetupCommandsAreLinesEndedByCarriageReturnAlone) {
  StationFixture f;
  f.st.controller.sendSetup();
  EXPECT_EQ(f.serial.bytes(), "ECHO OFF\rEAS OFF\r");
}

TEST(ControllerLink, DamagedCharacterIsReadAgainAndOverflowGoesOn) {
  StationFixture f;
  f.serial.receive("a");
  f.serial.receiveDamaged('\r');
  f.serial.receive("b");
  EXPECT_EQ(f.st.controller.readChar(), 'a');
  // The cast keeps the comparison at 0x8D (0x0D with 0x80 set) where char is signed and the value
  // would otherwise be negative.
  EXPECT_EQ(static_cast<unsigned char>(f.st.controller.readChar()),
            0x8D);  // the damaged CR, top bit set
  EXPECT_EQ(f.st.controller.readChar(), 'b');
  // The three reads above have emptied the ring, so this run alone overfills it, and the next
  // readChar throws instead of returning a character.
  f.serial.receive(std::string(kReceiveRingSize + 1, 'z'));
  try {
    f.st.controller.readChar();
    FAIL() << "overflow not reported";
  } catch (const Failure& e) {
    EXPECT_EQ(e.code, code::kBufferOverflow);
  }
}

TEST(ControllerLink, PauseAndResumeOfInputWriteDc3AndDc1AndKeepTheFlag) {
  StationFixture f;
  f.st.controller.pauseInput();
  EXPECT_TRUE(f.st.controller.flowPaused());
  f.st.controller.resumeInput();
  EXPECT_FALSE(f.st.controller.flowPaused());
  EXPECT_EQ(f.serial.transcript(), "<DC3><DC1>");
}

// Unlike sendLine, sendPaced adds no CR and also waits after the CR and LF it is given: 4 bytes at
// 2 ticks make 8. The last wait has no gap in the transcript because no byte follows it.
TEST(ControllerLink, PacedBytesGoAsTheyStandWithLineFeedsKeptOffTheScreen) {
  StationFixture f;
  f.st.controller.setPacing(2);
  f.st.controller.sendPaced("a\r\nb");
  EXPECT_EQ(f.serial.transcript(), "a[+2]<CR>[+2]<LF>[+2]b");
  EXPECT_EQ(f.screen.text, "a\rb");
  EXPECT_EQ(f.clock.total, 8u);
}

// Leaving (a stop, or job control's SIGTSTP) puts the controller back to receive; taking
// up again (SIGCONT) keys it and pauses it as it was, the station's state unchanged.
TEST(ControllerLink, LeavingPutsThePausedOrKeyedControllerBackToReceiveAndTakingUpRestoresIt) {
  struct Case {
    const char* what;
    bool paused;
    bool keyed;
    const char* left;
    const char* takenUp;
  };
  // With both flags set, leaving lifts the pause before it drops the key, and taking up again goes
  // the other way round, keying first and pausing last.
  const Case cases[] = {
      {"receiving already", false, false, "", ""},
      {"paused", true, false, "<DC1>", "<DC3>"},
      {"keyed", false, true, "<^D><CR>", "x<CR>"},
      {"paused and keyed", true, true, "<DC1><^D><CR>", "x<CR><DC3>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationFixture f;
    // The setup must set the flags without writing to the line, or its bytes would show up in the
    // transcript compared with left.
    ControllerSetup::paused(f.st, c.paused);
    ControllerSetup::keyed(f.st, c.keyed);
    f.st.controller.leaveReceiving();
    EXPECT_EQ(f.serial.transcript(), c.left);
    f.serial.written.clear();
    // This sends the bare key-up command, with no header, unlike startTransmission.
    f.st.controller.takeUpAgain();
    EXPECT_EQ(f.serial.transcript(), c.takenUp);
    EXPECT_EQ(f.st.controller.flowPaused(), c.paused);
    EXPECT_EQ(f.st.controller.transmitting(), c.keyed);
  }
}

TEST(ControllerLink, LeavingAControllerThatNoLongerAnswersOrIsNotOpenIsQuiet) {
  StationFixture f;
  ControllerSetup::paused(f.st, true);
  ControllerSetup::keyed(f.st, true);
  // One write succeeds and the next fails, so DC1 goes out and the failure comes at ^D;
  // leaveReceiving must swallow it.
  f.serial.failWritesAfter = 1;
  EXPECT_NO_THROW(f.st.controller.leaveReceiving());
  EXPECT_EQ(f.serial.transcript(), "<DC1>");
  f.st.controller.closeLine();
  // Both flags are set again so that leaveReceiving has something to send on the closed line.
  ControllerSetup::paused(f.st, true);
  ControllerSetup::keyed(f.st, true);
  EXPECT_NO_THROW(f.st.controller.leaveReceiving());
}

TEST(ControllerLink, KnowsHowLongItHasBeenKeyedAndSinceTheCallsignWent) {
  StationFixture f;
  f.st.controller.setPacing(2);
  EXPECT_EQ(f.st.controller.ticksTransmitting(), 0u);
  f.clock.now = kTicksPerDay - 50;  // the transmission runs across midnight
  f.st.controller.startTransmission();
  EXPECT_EQ(f.st.controller.transmittingSince(), kTicksPerDay - 50);
  // 108 ticks of key-up wait and 19 header characters at 2 ticks before the callsign is out.
  EXPECT_EQ(f.st.controller.ticksTransmitting(), 108u + 38u);
  // The count starts when the whole header is out, so its own 38 ticks are not included.
  EXPECT_EQ(f.st.controller.ticksSinceCallsign(), 0u);
  f.st.controller.sendLine("abc");
  f.st.controller.startTransmission();  // a second key-up goes on with the same transmission
  EXPECT_EQ(f.st.controller.transmittingSince(), kTicksPerDay - 50);
  // Each key-up takes 108 + 38 = 146 ticks and "abc" takes 3 * 2 = 6, which makes 298 in all.
  EXPECT_EQ(f.st.controller.ticksTransmitting(), 2u * 146u + 6u);
  EXPECT_EQ(f.st.controller.ticksSinceCallsign(), 0u);
  f.st.controller.sendLine("de");
  EXPECT_EQ(f.st.controller.ticksSinceCallsign(), 4u);
  f.st.controller.endTransmission();
  EXPECT_EQ(f.st.controller.ticksTransmitting(), 0u);
}

TEST(ControllerLink, LocalLoginNeverKeysTheTransmitter) {
  StationFixture f;
  f.st.s.localLogin = true;
  // No endTransmission follows, so the checks see the state while a remote login would be keyed.
  f.st.controller.startTransmission();
  EXPECT_FALSE(f.st.controller.transmitting());
  EXPECT_EQ(f.st.controller.ticksTransmitting(), 0u);
}

TEST(TickClock, Waits) {
  struct Case {
    const char* what;
    std::uint32_t start;
    // A count of seconds when the next field is true; each second is waited as 18 whole ticks, so
    // 6 give 108.
    int ticks;
    bool seconds;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"zero ticks", 500, 0, false, 0},
      {"zero seconds", 500, 0, true, 0},
      {"three ticks", 500, 3, false, 3},
      {"six seconds are 108 ticks", 500, 6, true, 108},
      {"across midnight", kTicksPerDay - 2, 5, false, 5},
      {"seconds across midnight", kTicksPerDay - 10, 1, true, 18},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.clock.now = c.start;
    if (c.seconds)
      f.st.controller.waitSeconds(static_cast<std::uint16_t>(c.ticks));
    else
      f.st.controller.waitTicks(static_cast<std::uint16_t>(c.ticks));
    EXPECT_EQ(f.clock.total, c.expected) << c.what;
    // A zero wait must return before it reads the clock at all.
    if (c.ticks == 0) {
      EXPECT_EQ(f.clock.reads, 0) << c.what << ": the clock was read";
    }
  }
}

// The earlier tick comes first. From 3 ticks before midnight to tick 4 is 3 + 4 = 7. Two counts
// within a day cannot tell a whole day from none, so a span must stay shorter than a day.
TEST(TickClock, TicksSinceCountsAcrossMidnight) {
  EXPECT_EQ(ticksSince(10, 15), 5u);
  EXPECT_EQ(ticksSince(kTicksPerDay - 1, 0), 1u);
  EXPECT_EQ(ticksSince(kTicksPerDay - 3, 4), 7u);
}

}  // namespace
}  // namespace vok::test
