// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary on a disk that fills: a file-size limit (ulimit -f, systemd's
// LimitFSIZE=) crossed by an upload and by the listing, the message size limit, the
// disk's reserve, and a line that never ends. The station keeps whole lines, answers the
// remote and stays up.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

TEST(E2eDisk, AFileSizeLimitIsAFullDiskThatTheRemoteIsToldOf) {
  StationRun st;
  st.writeConfig();
  // Messages enough that the listing outgrows the limit too.
  for (int i = 0; i < 40; ++i) st.writeFile("MSG" + std::to_string(i), "x\r\n");
  st.setFileSizeLimit(200);
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  std::size_t from = st.serialCursor();
  st.sendSerial(".WRITE BIG\r\n");
  const std::string line(48, 'L');  // 50 bytes a stored line: four fit in 200
  for (int i = 0; i < 6; ++i) st.sendSerial(line + "\r\n");
  st.sendSerial(".END\r\n");
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(withoutFlow(st.serialUpToCursor(from)),
            kKeyUp +
                "== Message BIG was cut short: the disk is full\r"
                "== The lines before it have been saved\r" +
                kPrompt);
  std::string kept;
  for (int i = 0; i < 4; ++i) kept += line + "\r\n";
  EXPECT_EQ(st.readFile("BIG"), kept);

  from = st.serialCursor();
  st.sendSerial(".DIR\r\n");
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(st.serialUpToCursor(from),
            kKeyUp + "== The message list could not be made: the disk is full\r" + kPrompt);

  st.sendSerial(".EXIT\r\n");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

TEST(E2eDisk, TheMessageSizeLimitEndsAnUploadAsARefusedWrite) {
  StationRun st;
  st.writeConfig();
  st.writeFile("vok232.conf", "max-message = 120\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  const std::size_t from = st.serialCursor();
  st.sendSerial(".WRITE BIG\r\n");
  const std::string line(48, 'L');  // 50 bytes a stored line: two fit in 120
  for (int i = 0; i < 4; ++i) st.sendSerial(line + "\r\n");
  st.sendSerial(".END\r\n");
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(withoutFlow(st.serialUpToCursor(from)),
            kKeyUp +
                "== Message BIG is too long: a message may hold 120 bytes\r"
                "== The lines before it have been saved\r" +
                kPrompt);
  EXPECT_EQ(st.readFile("BIG"), line + "\r\n" + line + "\r\n");
  const std::string log = st.readFile("vok232.log").value_or("");
  EXPECT_NE(log.find("Z written BIG: 100 bytes kept, the upload refused: Message BIG is too "
                     "long: a message may hold 120 bytes\n"),
            std::string::npos)
      << log;
}

// The disk's reserve: with more asked to stay free than the disk has, no upload stores
// anything, the remote is told, and the station goes on serving.
TEST(E2eDisk, TheDiskReserveEndsAnUploadAsARefusedWrite) {
  StationRun st;
  st.writeConfig();
  st.writeFile("vok232.conf", "disk-reserve = 1048576G\n");  // a pebibyte
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  std::size_t from = st.serialCursor();
  st.sendSerial(".WRITE NOTE\r\nfirst line\r\n.END\r\n");
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(withoutFlow(st.serialUpToCursor(from)),
            kKeyUp +
                "== Message NOTE was cut short: the disk is full\r"
                "== The lines before it have been saved\r" +
                kPrompt);
  // The message this upload created and left empty is gone again.
  EXPECT_EQ(st.readFile("NOTE").value_or("(none)"), "(none)");
  const std::string log = st.readFile("vok232.log").value_or("");
  EXPECT_NE(log.find("Z written NOTE: 0 bytes kept, the upload refused: Message NOTE was cut "
                     "short: the disk is full\n"),
            std::string::npos)
      << log;

  from = st.serialCursor();
  st.sendSerial(".READ NOTE\r\n");
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_NE(st.serialUpToCursor(from).find("== NOTE was not found on disk"), std::string::npos)
      << "the station went on";
}

// Two megabytes without a line end, with no size limit: stored in pieces as they come,
// so the station's memory does not grow with the line; to a name the station refuses,
// dropped beyond the bound, with the same result.
struct LongLineCase {
  const char* name;
  const char* reply;
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsStoredOrDroppedAsItComesAndMemoryStaysFlat) {
  const LongLineCase& c = GetParam();
  StationRun st;
  st.writeConfig();
  st.writeFile("vok232.conf", "max-message = 0\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  st.sendSerial(std::string(".WRITE ") + c.name + "\r\n");
  st.sendSerial("x");
  ASSERT_TRUE(st.awaitConsole("x")) << st.report();
  const long before = st.residentKib();
  ASSERT_GT(before, 0);
  const std::string chunk(64 * 1024, 'h');
  for (int i = 0; i < 32; ++i) st.sendSerial(chunk);
  st.sendSerial("\r\n.END\r\n");
  ASSERT_TRUE(st.awaitSerial(c.reply, kReplyTimeout)) << st.report();
  const long after = st.residentKib();
  EXPECT_LT(after - before, 1024) << "resident memory grew from " << before << " KiB to " << after
                                  << " KiB";
  const std::optional<std::string> stored = st.readFile(c.name);
  if (std::string(c.name) == "HUGE") {
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 1 + 32 * chunk.size() + 2);
  } else {
    EXPECT_FALSE(stored.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(E2eDisk, LongLine,
                         testing::Values(LongLineCase{"HUGE",
                                                      "== Message HUGE has been saved to disk"},
                                         LongLineCase{"BAD.NAME", "is not a legal filename"}),
                         [](const testing::TestParamInfo<LongLineCase>& i) {
                           return std::string(i.param.name) == "HUGE" ? "Stored" : "Refused";
                         });

}  // namespace
}  // namespace vok::test
