// SPDX-License-Identifier: GPL-3.0-or-later
// The line lost and back on the fake devices: wherever the station is when the device
// goes away, the session ends with its whole lines kept, the station waits for the
// device, reopens it with the same settings and is back at the idle monitor.
#include <gtest/gtest.h>

#include "idle/line_wait.h"
#include "support/controller_setup.h"
#include "support/fake_session.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

const std::string kLost = "** Line lost: serial device /dev/ttyUSB0 hung up (gone away) **";

// A station whose device can be taken away and given back: while `present` is false a
// reopen fails as a missing device does; once true the reopen gives the fake line back,
// whole again.
struct ReplugFixture : StationFixture {
  ReplugFixture() {
    ControllerSetup::lineSettings(st).device = "/dev/ttyUSB0";
    port.onOpen = [this](const SerialSettings& settings) {
      if (!present)
        throw Failure(code::kDeviceUnavailable,
                      "serial device " + settings.device + " is not there");
      serial.hungUp = false;
      serial.hangUpAfterWrites = -1;
      waiter.serial = &serial;
    };
    port.onClose = [this] { waiter.serial = nullptr; };
    waiter.serial = &serial;
  }
  // The device goes away once the station next goes quiet, and comes back `passes`
  // quiet passes later.
  void unplugFor(int passes) {
    waiter.then([this] {
      serial.hangUp();
      present = false;
    });
    for (int i = 1; i < passes; ++i) waiter.then([] {});
    waiter.then([this] { present = true; });
  }

  bool present = true;
};

TEST(LineLost, AtTheIdleMonitorTheStationWaitsReopensAndAnswersALogon) {
  ReplugFixture f;
  ControllerSetup::lineSettings(f.st).speed = 1200;
  f.unplugFor(20);
  f.air("VOK1AW\r");
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);

  const std::string& screen = f.screen.text;
  const std::size_t lost = screen.find(kLost);
  ASSERT_NE(lost, std::string::npos) << screen;
  const std::size_t waiting = screen.find("Waiting for /dev/ttyUSB0 to come back...", lost);
  ASSERT_NE(waiting, std::string::npos) << screen;
  // The missing device is said once, not at every try.
  const std::string notThere = "Not yet: serial device /dev/ttyUSB0 is not there";
  const std::size_t first = screen.find(notThere, waiting);
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_EQ(screen.find(notThere, first + 1), std::string::npos) << screen;
  const std::size_t back =
      screen.find("** Line back: serial device /dev/ttyUSB0 is open again **", first);
  ASSERT_NE(back, std::string::npos) << screen;
  EXPECT_NE(screen.find("Waiting For Logon...", back), std::string::npos);
  EXPECT_NE(screen.find("User Just Logged In...", back), std::string::npos);

  EXPECT_EQ(f.port.closes, 1);
  EXPECT_GT(f.port.opens, 2);            // tried while the device was missing, then opened
  EXPECT_EQ(f.port.opened.speed, 1200);  // the same settings
  // Setup at the idle reset, again after the reopen, then the logon's own.
  const std::string sent = f.serial.bytes();
  EXPECT_EQ(sent.substr(0, 2 * kSetup.size()), kSetup + kSetup);
  EXPECT_NE(sent.find(kSetup + "x\r", kSetup.size()), std::string::npos);
}

TEST(LineLost, TheWaitSleepsBetweenTriesAboutOnceASecond) {
  ReplugFixture f;
  f.unplugFor(200);
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  // Each quiet pass of the wait naps; the tries come a second of ticks apart.
  EXPECT_GE(f.waiter.sleeps, 200);
  const std::uint64_t ticks = f.clock.total;
  // Tries come at the first nap at least kReopenTicks after the one before.
  EXPECT_LE(static_cast<std::uint64_t>(f.port.opens), ticks / kReopenTicks + 1);
  EXPECT_GE(static_cast<std::uint64_t>(f.port.opens), ticks / (kReopenTicks + 4) - 1);
}

TEST(LineLost, CtrlEWhileWaitingEndsTheProgram) {
  ReplugFixture f;
  f.waiter.then([&f] {
    f.serial.hangUp();
    f.present = false;
  });
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  EXPECT_NE(f.screen.text.find(kLost), std::string::npos);
  EXPECT_NE(f.screen.text.find("Thanks for using VOK232!"), std::string::npos);
  EXPECT_EQ(f.screen.text.find("Line back"), std::string::npos);
}

TEST(LineLost, DuringAReplyAndDuringTheTrapsOwnReplyTheStationWaitsInsteadOfEnding) {
  struct Case {
    const char* what;
    const char* command;
    long writesBeforeTheLoss;  // counted from the command's arrival
  };
  const Case cases[] = {
      {"the help text", ".HELP\r", 60},
      {"the key-up", ".HELP\r", 1},
      {"the not-found reply", ".READ NOPE\r", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplugFixture f;
    f.air("VOK1AW\r");
    f.waiter.then([&f, &c] {
      f.serial.receive(c.command);
      f.serial.hangUpAfterWrites = c.writesBeforeTheLoss;
      f.present = false;
    });
    f.waiter.then([&f] { f.present = true; });
    for (int i = 0; i < 10; ++i) f.waiter.then([] {});  // the reopen comes within a second
    f.air("VOK1AW\r");
    f.air(".EXIT\r");
    f.exitKey();
    EXPECT_EQ(f.run(), 0) << f.screen.text;
    const std::size_t lost = f.screen.text.find(kLost);
    ASSERT_NE(lost, std::string::npos) << f.screen.text;
    EXPECT_EQ(f.screen.text.find("VOK232 stopped"), std::string::npos) << f.screen.text;
    EXPECT_NE(f.screen.text.find("User Just Logged In...", lost), std::string::npos);
    EXPECT_FALSE(f.st.controller.transmitting());
  }
}

TEST(LineLost, WhilePagingAndChattingTheStationWaitsForTheDevice) {
  struct Case {
    const char* what;
    bool answer;  // the SysOp answers the page with SPACE before the loss
  };
  for (const Case& c : {Case{"the page wait", false}, Case{"the chat", true}}) {
    SCOPED_TRACE(c.what);
    ReplugFixture f;
    f.air("VOK1AW\r");
    f.air(".TALK\r");
    if (c.answer) f.key(" ");
    f.waiter.then([] {});
    f.unplugFor(20);
    f.air("VOK1AW\r");
    f.air(".EXIT\r");
    f.exitKey();
    EXPECT_EQ(f.run(), 0) << f.screen.text;
    const std::size_t lost = f.screen.text.find(kLost);
    ASSERT_NE(lost, std::string::npos) << f.screen.text;
    EXPECT_EQ(f.screen.text.find("Type CTRL-A To End...") != std::string::npos, c.answer);
    EXPECT_EQ(f.screen.text.find("did not answer"), std::string::npos);
    EXPECT_NE(f.screen.text.find("User Just Logged In...", lost), std::string::npos);
  }
}

// The command lines below end in CR LF: the LF stays in the ring while the station
// replies or waits for the SysOp, reading nothing from the air, and must not hold back
// the news of the loss.
TEST(LineLost, TheKeyUpsWaitNoticesTheLossThoughTheRingHoldsALineFeed) {
  ReplugFixture f;
  f.air("VOK1AW\r");
  f.air(".HELP\r\n");
  bool unplugged = false;
  std::uint64_t unpluggedAt = 0;
  std::uint64_t waitingAt = 0;
  f.waiter.onSleep = [&f, &unplugged, &unpluggedAt] {
    const std::string sent = f.serial.bytes();
    if (unplugged || f.serial.ring.empty() || sent.size() < 2 ||
        sent.compare(sent.size() - 2, 2, "x\r") != 0)
      return;
    unplugged = true;  // in the six seconds after the transmit command
    unpluggedAt = f.clock.total;
    f.serial.hangUp();
    f.present = false;
  };
  f.waiter.then([&f, &waitingAt] {  // the first pause after the loss: the wait for the device
    waitingAt = f.clock.total;
    f.present = true;
  });
  for (int i = 0; i < 10; ++i) f.waiter.then([] {});
  f.exitKey();
  EXPECT_EQ(f.run(), 0) << f.screen.text;
  EXPECT_NE(f.screen.text.find(kLost), std::string::npos) << f.screen.text;
  // Nothing after the transmit command until the setup on the device plugged back in,
  // and the loss noticed within the tick, not at the end of the six seconds.
  EXPECT_NE(f.serial.bytes().find("x\r" + kSetup), std::string::npos) << f.serial.transcript(false);
  EXPECT_LE(waitingAt - unpluggedAt, 1u);
}

TEST(LineLost, ThePageWaitNoticesTheLossAtOnceThoughTheRingHoldsALineFeed) {
  ReplugFixture f;
  f.air("VOK1AW\r");
  f.air(".TALK\r\n");
  f.unplugFor(20);
  f.exitKey();
  EXPECT_EQ(f.run(), 0) << f.screen.text;
  const std::string& screen = f.screen.text;
  const std::size_t asked = screen.find("Press <SPACE> To Chat...");
  const std::size_t lost = screen.find(kLost);
  ASSERT_NE(asked, std::string::npos) << screen;
  ASSERT_NE(lost, std::string::npos) << screen;
  // Not at the end of the page wait, in its refusal: nothing came in between.
  EXPECT_EQ(screen.substr(asked + 24, lost - asked - 24).find_first_not_of("\r\n"),
            std::string::npos)
      << screen;
  EXPECT_LT(f.waiter.passes, 1000);
}

TEST(LineLost, DuringThePageCallTheLossIsNoticedAtTheNextTone) {
  ReplugFixture f;
  f.air("VOK1AW\r");
  f.air(".TALK\r");
  f.speaker.onTone = [&f](std::size_t tones) {
    if (tones != 10) return;
    f.serial.hangUp();
    f.present = false;
  };
  for (int i = 0; i < 10; ++i) f.waiter.then([] {});
  f.waiter.then([&f] { f.present = true; });
  f.exitKey();
  EXPECT_EQ(f.run(), 0) << f.screen.text;
  EXPECT_NE(f.screen.text.find(kLost), std::string::npos) << f.screen.text;
  EXPECT_EQ(f.speaker.tones.size(), 10u);  // the rest of the call is not played
  EXPECT_EQ(f.screen.text.find("Press <SPACE> To Chat..."), std::string::npos) << f.screen.text;
}

TEST(LineLost, DuringTheShutdownReportTheProgramEndsAllTheSame) {
  ReplugFixture f;
  f.files.failOn(DiskOp::Write, 1, code::kDeviceIO, 10);  // a disk fault past its retries
  f.air("VOK1AW\r");
  f.waiter.then([&f] {
    f.serial.receive(".WRITE NOTE\r\nline\r\n");
    f.serial.hangUpAfterWrites = 3;  // into the report's key-up
  });
  EXPECT_EQ(f.run(), 1);
  EXPECT_NE(f.screen.text.find("VOK232 stopped: "), std::string::npos) << f.screen.text;
  EXPECT_EQ(f.screen.text.find("Line lost"), std::string::npos) << f.screen.text;
}

TEST(LineLost, DuringAnUploadTheWholeLinesAreKeptOnTheDisk) {
  ReplugFixture f;
  f.air("VOK1AW\r");
  f.air(".WRITE NOTE\r\n");
  f.air("first line\r\nsecond line\r\nthird, not end");
  f.unplugFor(3);
  f.air("VOK1AW\r");
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  ASSERT_NE(f.files.find("NOTE"), nullptr);
  EXPECT_EQ(*f.files.find("NOTE"), "first line\r\nsecond line\r\n");
  EXPECT_GE(f.files.syncs, 1);
  EXPECT_NE(f.screen.text.find(kLost), std::string::npos);
  EXPECT_EQ(f.st.upload.file, nullptr);
  EXPECT_FALSE(f.st.controller.flowPaused());
}

TEST(LineLost, AnUploadLostBeforeItsFirstLineLeavesNoEmptyMessage) {
  ReplugFixture f;
  f.air("VOK1AW\r");
  f.air(".WRITE NOTE\r\n");
  f.unplugFor(3);
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  EXPECT_EQ(f.files.find("NOTE"), nullptr);
}

}  // namespace
}  // namespace vok::test
