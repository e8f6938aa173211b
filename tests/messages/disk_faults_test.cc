// SPDX-License-Identifier: GPL-3.0-or-later
// The message store when the disk fails or fills, and the bounds an upload keeps: a
// full or write-protected disk answers the remote and keeps the station up, a disk
// fault is repeated a few times before it is reported, a long line is stored in pieces,
// and a message's size limit and the disk's reserve end an upload as a refused write.
#include <gtest/gtest.h>

#include <algorithm>

#include "messages/disk_retry.h"
#include "messages/upload.h"
#include "support/fake_session.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// A reply as the line carries it: key-up, the lines, the prompt.
std::string reply(std::initializer_list<std::string> lines) {
  std::string out = kKeyUp;
  for (const std::string& l : lines) out += l + "\r";
  return out + kPrompt;
}

struct DiskCase {
  const char* what;
  DiskOp op;
  int nth;
  int failureCode;
  std::vector<std::string> air;
  std::string sent;  // all the line carries
};

TEST(DiskFaults, FullOrWriteProtectedDiskAnswersEveryCommandAndTheStationStaysUp) {
  const DiskCase cases[] = {
      {"listing on a full disk",
       DiskOp::Write,
       1,
       61,
       {".DIR\r"},
       reply({"== The message list could not be made: the disk is full"})},
      {"listing on a read-only disk",
       DiskOp::Write,
       1,
       70,
       {".DIR\r"},
       reply({"== The message list could not be made: the disk or the file is write-protected"})},
      {"listing: the list made cannot be read back",
       DiskOp::Read,
       1,
       70,
       {".DIR\r"},
       reply({"== The message list could not be made: the disk or the file is "
              "write-protected"})},  // in the transmission .DIR keyed: no second key-up
      {"delete on a read-only disk",
       DiskOp::Remove,
       1,
       70,
       {".DELETE OLD\r"},
       reply({"== OLD could not be deleted: the disk or the file is write-protected"})},
      {"read refused",
       DiskOp::Read,
       1,
       70,
       {".READ OLD\r"},
       reply({"== OLD could not be read: the disk or the file is write-protected"})},
      {"write: the message cannot be opened on a read-only disk",
       DiskOp::Open,
       1,
       70,
       {".WRITE NEW\r", "one\r", ".END\r"},
       reply({"== Your message/file was not saved to disk",
              "== the disk or the file is write-protected"})},
      {"write: the first line finds the disk full",
       DiskOp::Write,
       1,
       61,
       {".WRITE NEW\r", "one\r", "two\r", ".END\r"},
       reply({"== Message NEW was cut short: the disk is full",
              "== The lines before it have been saved"})},
      {"write: the third line finds the disk read-only",
       DiskOp::Write,
       3,
       70,
       {".WRITE OLD\r", "one\r", "two\r", "three\r", "four\r", ".ABORT\r"},
       reply({"== Message OLD was cut short: the disk or the file is write-protected",
              "== The lines before it have been saved"})},
      {"write: the sync at the end finds the disk full",
       DiskOp::Sync,
       1,
       61,
       {".WRITE NEW\r", "one\r", ".END\r"},
       reply({"== Message NEW may not have been saved: the disk is full"})},
      {"abort: the message cannot be removed",
       DiskOp::Remove,
       1,
       70,
       {".WRITE NEW\r", "one\r", ".ABORT\r"},
       reply({"== Message NEW could not be thrown away: the disk or the file is write-protected"})},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    StationFixture f;
    f.files.files["OLD"] = "old\r\n";
    f.files.failOn(c.op, c.nth, c.failureCode);
    for (const std::string& l : c.air) f.air(l);
    f.air(".HELP\r");  // the station still serves afterwards
    f.waiter.passLimit = 0;
    EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded) << "the station ended";
    const std::string all = f.serial.bytes();
    ASSERT_GE(all.size(), c.sent.size()) << all;
    EXPECT_EQ(all.substr(0, c.sent.size()), c.sent);
    EXPECT_NE(all.find(".HELP", c.sent.size()), std::string::npos) << "no help after the reply";
  }
}

TEST(DiskFaults, AFullDiskKeepsEveryWholeLineAndDrainsTheRest) {
  StationFixture f;
  f.st.options.diskReserveBytes = 0;
  f.files.capacity = 20;
  session(f, {".WRITE FULL\r\n", "0123456789\r\n", "this line does not fit\r\n", "more text\r\n",
              ".END\r"});
  EXPECT_EQ(f.files.files.at("FULL"), "0123456789\r\n");
  EXPECT_EQ(f.serial.bytes(), reply({"== Message FULL was cut short: the disk is full",
                                     "== The lines before it have been saved"}));
  EXPECT_EQ(f.files.syncs, 1);
  EXPECT_EQ(f.st.upload.file, nullptr);
}

TEST(DiskFaults, ADiskFaultIsRepeatedAndOnlyThenReported) {
  {
    SCOPED_TRACE("a write that fails twice is stored at the third attempt");
    StationFixture f;
    f.files.failOn(DiskOp::Write, 1, code::kDeviceIO, 2);
    session(f, {".WRITE R\r", "kept\r", ".END\r"});
    EXPECT_EQ(f.files.files.at("R"), "kept\r\n");
    EXPECT_EQ(f.serial.bytes(), reply({"== Message R has been saved to disk"}));
  }
  {
    SCOPED_TRACE("a read that fails once is relayed at the second");
    StationFixture f;
    f.files.files["OLD"] = "old\r\n";
    f.files.failOn(DiskOp::Read, 1, code::kDeviceIO);
    session(f, {".READ OLD\r"});
    EXPECT_EQ(f.serial.bytes(), kKeyUp + "old\r\n" + kPrompt);
  }
  {
    SCOPED_TRACE("a piece of a message that fails to read twice is read at the third attempt");
    StationFixture f;
    f.files.files["OLD"] = "old\r\n";
    f.files.failOn(DiskOp::Read, 2, code::kDeviceIO, 2);  // the open, then its first piece
    session(f, {".READ OLD\r"});
    EXPECT_EQ(f.serial.bytes(), kKeyUp + "old\r\n" + kPrompt);
  }
  {
    SCOPED_TRACE("a write that always fails ends in the shutdown report");
    StationFixture f;
    f.files.failOn(DiskOp::Write, 1, code::kDeviceIO, kDiskAttempts);
    f.air(".WRITE R\r");
    f.air("lost\r");
    EXPECT_EQ(f.run(StateId::CommandWait), 1);
    EXPECT_EQ(f.serial.bytes(),
              kKeyUp + "** Error 57 in line 880 **\r** System Shutdown **\rDe W1AW\r\r\x04\r");
  }
}

// Feeds `text` in pieces of 300 characters, one piece a pass, noting the longest line
// the station held meanwhile.
void feed(StationFixture& f, const std::string& text, std::size_t& longest) {
  for (std::size_t at = 0; at < text.size(); at += 300) {
    const std::string piece = text.substr(at, 300);
    f.waiter.then([&f, &longest, piece] {
      longest = std::max(longest, f.st.upload.line.size());
      f.serial.receive(piece);
    });
  }
}

TEST(UploadBounds, ALongLineIsStoredInPiecesWholeAndMemoryStaysFlat) {
  StationFixture f;
  std::size_t longest = 0;
  const std::string line = std::string(kLineBound, 'a') + ".END" + std::string(5000, 'b');
  f.air(".WRITE LONG\r");
  feed(f, line + "\r", longest);
  f.air(".END\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_LE(longest, kLineBound);
  // A piece that begins ".END" is text: only a line's start can end the upload.
  EXPECT_EQ(f.files.files.at("LONG"), line + "\r\n");
  std::string sent = f.serial.bytes();
  std::erase_if(sent, [](char c) { return c == kDC3 || c == kDC1; });  // the flow control
  EXPECT_EQ(sent, reply({"== Message LONG has been saved to disk"}));
}

TEST(UploadBounds, ARefusedUploadsLineIsCutAtTheBound) {
  StationFixture f;
  std::size_t longest = 0;
  f.air(".WRITE BAD.NAME\r");
  feed(f, std::string(20000, 'z') + "\r", longest);
  f.air(".END\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_LE(longest, kLineBound);
  EXPECT_NE(f.serial.bytes().find("== BAD.NAME is not a legal filename"), std::string::npos);
  EXPECT_TRUE(f.files.files.empty());
}

TEST(UploadBounds, AFullDiskInALongLineCutsTheMessageBackToItsWholeLines) {
  for (const bool failedWrite : {false, true}) {
    SCOPED_TRACE(failedWrite ? "the second piece's write fails" : "the second piece does not fit");
    StationFixture f;
    f.st.options.diskReserveBytes = 0;
    f.st.options.maxMessageBytes = 0;
    if (failedWrite)
      f.files.failOn(DiskOp::Write, 3, code::kDiskFull);  // the line, then two pieces
    else
      f.files.capacity = 12 + kLineBound + 10;
    std::size_t longest = 0;
    f.air(".WRITE CUT\r");
    f.air("whole line\r");
    feed(f, std::string(3 * kLineBound, 'q') + "\r", longest);
    session(f, {".END\r"});
    EXPECT_EQ(f.files.files.at("CUT"), "whole line\r\n");
    EXPECT_NE(f.serial.bytes().find("== Message CUT was cut short: the disk is full"),
              std::string::npos);
  }
}

TEST(UploadBounds, SizeLimitAndDiskReserveEndTheUploadAsARefusedWrite) {
  struct Case {
    const char* what;
    std::uint64_t maxMessage;
    std::uint64_t reserve;
    std::uint64_t capacity;
    std::string firstReplyLine;
  };
  const Case cases[] = {
      {"size limit", 30, 0, 1 << 20, "== Message BIG is too long: a message may hold 30 bytes"},
      {"disk reserve", 0, 1000, 1000 + 30, "== Message BIG was cut short: the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationFixture f;
    f.st.options.maxMessageBytes = c.maxMessage;
    f.st.options.diskReserveBytes = c.reserve;
    f.files.capacity = c.capacity;
    f.serial.receive(".WRITE BIG\r");
    // 14 bytes a stored line: two fit in 30, the third does not.
    session(f, {"line number 1\r", "line number 2\r", "line number 3\r", "line number 4\r",
                ".END\r", ".HELP\r"});
    EXPECT_EQ(f.files.files.at("BIG"), "line number 1\r\nline number 2\r\n");
    const std::string sent = f.serial.bytes();
    const std::string expected =
        reply({c.firstReplyLine, "== The lines before it have been saved"});
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(sent.substr(0, expected.size()), expected);
    EXPECT_NE(sent.find(".HELP", expected.size()), std::string::npos) << "the station went on";
  }
}

// A refused write whose end line never came (the upload timed out) leaves nothing for
// the next session: a later upload to an illegal name gets the illegal-name refusal, not
// the earlier write's reply.
TEST(UploadBounds, ARefusalThatTimedOutIsNotTheNextRefusedUploadsReply) {
  StationFixture f;
  f.st.options.maxMessageBytes = 10;
  f.air(".WRITE BIG\r");
  f.air("more than ten bytes\r");
  f.waiter.then([&] { f.waiter.nextPause = 600ull * 1000000000ull; });  // the end line is lost
  f.waiter.then([&] { f.waiter.nextPause = 0; });
  session(f, {"VOK1AW\r", ".WRITE BAD.NAME\r", "text\r", ".END\r"});
  const std::string sent = f.serial.bytes();
  const std::size_t timeout = sent.find("** TIMEOUT **");
  ASSERT_NE(timeout, std::string::npos) << sent;
  EXPECT_EQ(sent.find("is too long", timeout), std::string::npos) << sent;
  EXPECT_NE(sent.find("== BAD.NAME is not a legal filename", timeout), std::string::npos) << sent;
}

}  // namespace
}  // namespace vok::test
