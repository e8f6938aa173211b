// SPDX-License-Identifier: GPL-3.0-or-later
// The log followed as the station writes it: what is added is read, a rotated or cut
// log is read again from its start, a line still being written waits for its end, and
// nothing on the disk (a huge line, a FIFO, no file) stops a page.
#include "web/log_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness_io.h"

namespace vok::web {
namespace {

namespace fs = std::filesystem;

class LogIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::makeScratchDir("vok-logindex");
    log_ = dir_ + "/vok232.log";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void append(const std::string& bytes) {
    std::ofstream(log_, std::ios::binary | std::ios::app) << bytes;
  }
  // The events of the lines kept, oldest first, each followed by '|'.
  std::string lines() {
    std::string out;
    for (const LogLine& l : index_.digest(log_).lastLines()) out += l.event + "|";
    return out;
  }
  std::string dir_, log_;
  LogIndex index_;
};

TEST_F(LogIndexTest, WhatIsAddedIsReadAndALineStillBeingWrittenWaitsForItsEnd) {
  append("2026-12-22T19:30:05Z start: callsign W1AW\n2026-12-22T19:31:00Z logon remote\n");
  EXPECT_EQ(lines(), "start: callsign W1AW|logon remote|");
  EXPECT_EQ(index_.digest(log_).lastRun().state, "session");
  append("2026-12-22T19:31:10Z command .D");
  EXPECT_EQ(lines(), "start: callsign W1AW|logon remote|");
  append("IR\n2026-12-22T19:32:00Z sign-off\n");
  EXPECT_EQ(lines(), "start: callsign W1AW|logon remote|command .DIR|sign-off|");
  const LogDigest d = index_.digest(log_);
  ASSERT_EQ(d.sessions().size(), 1u);
  EXPECT_EQ(d.sessions()[0].commands, std::vector<std::string>{".DIR"});
  EXPECT_EQ(d.sessions()[0].seconds, 60);
  EXPECT_EQ(d.lastRun().state, "idle");
  EXPECT_EQ(d.lineCount(), 4u);
}

TEST_F(LogIndexTest, ARotatedOrCutLogIsReadAgainFromItsStart) {
  append("2026-12-22T19:30:05Z start: callsign W1AW\n2026-12-22T19:31:00Z logon remote\n");
  EXPECT_EQ(lines(), "start: callsign W1AW|logon remote|");
  // Rotated: the file moved away, a new one in its place.
  fs::rename(log_, log_ + ".1");
  append("2026-12-23T00:00:00Z start: callsign W1AW\n");
  EXPECT_EQ(lines(), "start: callsign W1AW|");
  EXPECT_EQ(index_.digest(log_).days(), std::vector<std::string>{"2026-12-23"});
  // Cut in place (copytruncate), then written again.
  fs::resize_file(log_, 0);
  append("2026-12-24T00:00:00Z stop: signal 15\n");
  EXPECT_EQ(lines(), "stop: signal 15|");
  // Gone.
  fs::remove(log_);
  EXPECT_EQ(lines(), "");
}

TEST_F(LogIndexTest, NothingOnTheDiskStopsIt) {
  // A line of megabytes is kept cut short; the lines after it are read.
  append("2026-12-22T19:30:05Z command " + std::string(3 << 20, 'x') + "\n" +
         "2026-12-22T19:31:00Z sign-off\n");
  const std::vector<LogLine> kept = index_.digest(log_).lastLines();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].event.size(), kMaxLineBytes - 21);
  EXPECT_EQ(kept[1].event, "sign-off");
  // A FIFO where the log should be is not waited for.
  fs::remove(log_);
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  EXPECT_EQ(lines(), "");
  EXPECT_EQ(searchLog(log_, "", "", 10).found, 0u);
  EXPECT_EQ(lines(), "");
  EXPECT_EQ(index_.digest(dir_ + "/none.log").lineCount(), 0u);
}

TEST_F(LogIndexTest, ASearchCountsEveryMatchAndKeepsTheLastOnes) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "2026-12-2" + std::to_string(2 + i / 1000) + "T10:00:00Z command .READ N" +
            std::to_string(i) + "\n";
  append(text + "2026-12-25T10:00:00Z sign-off");  // the last line still without its end
  const struct {
    const char* text;
    const char* day;
    std::uint64_t found;
    const char* last;
  } cases[] = {
      {"", "", 3001, "sign-off"},
      {"read n2", "", 1111, "command .READ N2999"},
      {"", "2026-12-23", 1000, "command .READ N1999"},
      {"N1", "2026-12-23", 1000, "command .READ N1999"},
      {"nothing", "", 0, ""},
  };
  for (const auto& c : cases) {
    const LogSearch s = searchLog(log_, c.text, c.day, 100);
    EXPECT_EQ(s.found, c.found) << c.text << " " << c.day;
    EXPECT_EQ(s.lines.size(), std::min<std::uint64_t>(100, c.found)) << c.text << " " << c.day;
    EXPECT_EQ(s.lines.empty() ? "" : s.lines.back().event, c.last) << c.text << " " << c.day;
  }
}

}  // namespace
}  // namespace vok::web
