// SPDX-License-Identifier: GPL-3.0-or-later
// The pages tell the truth, with the real binary: a station whose feed is not there is
// said to be not running, in the colour of trouble; a session on now shows how long it
// has been on; where a caller came from is said as it is; and the page has its icon.
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

// Gives the time in the form the log's lines begin with, in UTC because of the closing Z. The ages
// are relative to the clock since the page measures an open session up to the present; a fixed
// date would make its length grow with every run.
std::string utcAgo(int seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

class StationPageTest : public ::testing::Test {
 protected:
  // Only the web program runs in these tests, so the log written here stands for the station's
  // past: a local session of 100 seconds that was signed off, then a remote one begun 95 seconds
  // ago and still open.
  void SetUp() override {
    dir_ = makeScratchDir("vok-webtruth");
    std::ofstream(dir_ + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
    std::ofstream(dir_ + "/vok232.log") << utcAgo(4000) << " start: callsign W1AW\n"
                                        << utcAgo(3900) << " logon local\n"
                                        << utcAgo(3800) << " sign-off\n"
                                        << utcAgo(95) << " logon remote\n"
                                        << utcAgo(94) << " command .DIR\n";
  }
  // Each test's WebRun is a local of its body, so the program has been stopped before the
  // directory goes.
  void TearDown() override { fs::remove_all(dir_); }
  // A failed request and any status but 200 both give "(no page)", which holds none of the texts
  // looked for, so the checks on the page fail instead of crashing.
  std::string get(WebRun& web, const std::string& path) {
    httplib::Client client("127.0.0.1", web.port());
    const auto res = client.Get(path.c_str());
    return res && res->status == 200 ? res->body : "(no page)";
  }
  std::string dir_;
};

TEST_F(StationPageTest, AStationWhoseFeedIsNotThereIsSaidToBeNotRunningInTheColourOfTrouble) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--station-socket=" + dir_ + "/station.sock"}))
      << web.output();
  const std::string page = get(web, "/");
  EXPECT_NE(page.find("<span id=\"state\" class=\"state lost\">not running (no feed)</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("/dev/ttyUSB0: <span id=\"line\">not known</span>"), std::string::npos);
  // The log ends in an open session, yet the state shown above follows the missing feed; the log's
  // word is only reported beside it.
  EXPECT_NE(page.find("the log last said: session"), std::string::npos);
  EXPECT_NE(page.find("<span id=\"air-state\" class=\"air\">air: not known</span>"),
            std::string::npos);
}

TEST_F(StationPageTest, ASessionOnNowShowsHowLongItHasBeenOnAndWhereTheCallerCameFrom) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_})) << web.output();
  const std::string page = get(web, "/");
  const auto row = page.find("<tr data-open=\"yes\" data-seconds=\"");
  ASSERT_NE(row, std::string::npos) << page;
  // The marker searched for is 34 characters long, so the number starts right after it, and stol
  // stops at the closing quote.
  const long seconds = std::stol(page.substr(row + 34));
  EXPECT_GE(seconds, 95);
  EXPECT_LE(seconds, 120);
  // The cell's opening tag is 16 characters; the four after it are minutes and seconds, 95 seconds
  // being 1:35. Measured only to the log's last line, the session would be about 1 second long.
  const std::string length = page.substr(page.find("<td class=\"num\">", row) + 16, 4);
  EXPECT_TRUE(length == "1:35" || length == "1:36" || length == "1:37") << length;
  EXPECT_NE(page.find("</td><td>the air</td><td>on now</td><td class=\"logline\">.DIR</td>", row),
            std::string::npos);
  // Searched from the top of the page, not from the open row, so the order of the two rows does
  // not matter.
  EXPECT_NE(page.find("</td><td>the console</td><td>sign-off</td>"), std::string::npos);
}

TEST_F(StationPageTest, EveryPageHasItsIcon) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_})) << web.output();
  httplib::Client client("127.0.0.1", web.port());
  for (const char* path : {"/favicon.ico", "/static/favicon.svg"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/svg+xml") << path;
    EXPECT_NE(res->body.find("<svg"), std::string::npos) << path;
  }
  for (const char* path : {"/", "/console", "/log", "/messages", "/air", "/plot"})
    EXPECT_NE(get(web, path).find("<link rel=\"icon\" href=\"/static/favicon.svg\""),
              std::string::npos)
        << path;
}

}  // namespace
}  // namespace vok::test
