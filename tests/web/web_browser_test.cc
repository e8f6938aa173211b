// SPDX-License-Identifier: GPL-3.0-or-later
// The pages in a real browser (Debian's chromium, headless): over the demo, the console
// follows the scripted visitor's logon as the station's screen shows it, the message list
// shows its upload and the log search finds it; over synthetic feeds, the air page shows
// the receiver's figures and hostile text from the air stays text. A screenshot of each
// page is kept in the build directory (web-screenshots/).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "publish/publisher.h"
#include "support/browser.h"
#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

#define NEED_CHROMIUM()                                                                        \
  if (HeadlessBrowser::found().empty())                                                        \
  GTEST_SKIP() << "no chromium (Debian package chromium, installed by scripts/install-deps): " \
                  "the pages are not driven in a browser"

// The days the station's log has lines on ("2026-12-30 2026-12-31 "), oldest first: a
// demo whose sped-up clock passes midnight has two.
std::string logDays(const std::string& log) {
  std::string days;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 11 || line[10] != 'T') continue;
    const std::string day = line.substr(0, 10) + " ";
    if (days.find(day) == std::string::npos) days += day;
  }
  return days;
}

TEST(WebBrowser, TheDemoVisitOnTheConsoleTheMessagesAndTheLog) {
  NEED_CHROMIUM();
  DemoRun demo;
  ASSERT_TRUE(waitUntil(
      [&] {
        return demo.screen().find("The station's web page: " + demo.url()) != std::string::npos;
      },
      seconds(60)))
      << demo.screen();
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.start());
  logIn(browser, demo.url(), demo.token());

  // The console: the logon as the station's screen shows it, and within 2 s on the page.
  browser.open(demo.url() + "console");
  const std::string logon = "User Just Logged In...";
  std::optional<Clock::time_point> onScreen, onPage;
  const auto deadline = Clock::now() + seconds(120);
  while ((!onScreen || !onPage) && Clock::now() < deadline) {
    if (!onScreen && demo.screen().find(logon) != std::string::npos) onScreen = Clock::now();
    if (!onPage && browser.evaluate("document.getElementById('screen').textContent.includes('" +
                                    logon + "')") == "true")
      onPage = Clock::now();
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(onScreen) << demo.screen();
  ASSERT_TRUE(onPage) << browser.evaluate("document.getElementById('screen').textContent");
  EXPECT_LE(*onPage - *onScreen, seconds(2));
  EXPECT_EQ(browser.evaluate("document.getElementById('live').textContent"), "live");
  browser.screenshot(screenshots() + "/console.png");

  // The messages: the visitor's upload appears in the list while the page is open.
  browser.open(demo.url() + "messages");
  EXPECT_TRUE(browser.waitFor(
      "[...document.querySelectorAll('#message-list a')].some(a => a.textContent === 'DEMO')",
      seconds(120)))
      << demo.log();
  browser.screenshot(screenshots() + "/messages.png");

  // The log: a search finds the upload.
  ASSERT_TRUE(waitUntil([&] { return demo.log().find("written DEMO: ") != std::string::npos; },
                        seconds(30)));
  browser.open(demo.url() + "log?q=demo");
  EXPECT_EQ(browser.evaluate("[...document.querySelectorAll('#log-lines td.logline')]"
                             ".some(td => td.textContent.startsWith('written DEMO: '))"),
            "true");
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('#log-lines tr').length > 1"), "true");
  browser.screenshot(screenshots() + "/log.png");

  // The station page and the plot, once the visit is over.
  ASSERT_TRUE(
      waitUntil([&] { return demo.log().find("sign-off") != std::string::npos; }, seconds(120)));
  browser.open(demo.url());
  EXPECT_TRUE(
      browser.waitFor("document.getElementById('state').textContent === 'idle'", seconds(10)));
  EXPECT_EQ(browser.evaluate("document.querySelector('tbody td').textContent.length"), "20");
  browser.screenshot(screenshots() + "/station.png");
  // A bar a day in each chart, sessions then bytes, for each day of the log: the log is
  // read before and after the page, in case a line of a new day came in between.
  const std::string daysBefore = logDays(demo.log());
  browser.open(demo.url() + "plot");
  const std::string bars = browser.evaluate(
      "[...document.querySelectorAll('svg.plot rect title')]"
      ".map(t => t.textContent.slice(0, 10) + ' ').join('')");
  const std::string daysAfter = logDays(demo.log());
  ASSERT_FALSE(daysBefore.empty()) << demo.log();
  EXPECT_TRUE(bars == daysBefore + daysBefore || bars == daysAfter + daysAfter)
      << "bars: " << bars << "\nlog days: " << daysBefore << "/ " << daysAfter;
  browser.screenshot(screenshots() + "/plot.png");
}

TEST(WebBrowser, APageRefusedItsStreamTriesAgainByItselfAndGoesLive) {
  NEED_CHROMIUM();
  const std::string dir = makeScratchDir("vok-webretry");
  std::ofstream(dir + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir})) << web.output();
  // Other pages hold every stream there is: the next is refused.
  std::vector<std::unique_ptr<RawClient>> others;
  for (bool refused = false; !refused && others.size() < 100;) {
    others.push_back(std::make_unique<RawClient>(web.port()));
    others.back()->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    refused = others.back()->read(seconds(2), "\r\n").rfind("HTTP/1.1 503", 0) == 0;
  }
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.start());
  browser.open(web.url() + "console");
  std::this_thread::sleep_for(seconds(2));
  EXPECT_EQ(browser.evaluate("document.getElementById('live').textContent"), "reconnecting");
  others.clear();  // they go
  EXPECT_TRUE(
      browser.waitFor("document.getElementById('live').textContent === 'live'", seconds(20)));
  fs::remove_all(dir);
}

TEST(WebBrowser, TheStationPageFollowsItsCallersAndSaysWhenTheStationHasGone) {
  NEED_CHROMIUM();
  const std::string dir = makeScratchDir("vok-weblive");
  std::ofstream(dir + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
  auto station = std::make_unique<Publisher>(dir + "/station.sock");
  station->setGreeting([] {
    return std::vector<std::string>{
        R"({"seq":1,"type":"hello","since":"2026-12-22T19:30:05Z","state":"idle","air":"on"})"};
  });
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir, "--station-socket=" + dir + "/station.sock"}))
      << web.output();
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.start());
  browser.open(web.url());
  // The publisher takes its readers in when it publishes.
  bool idle = false;
  for (int i = 0; i < 50 && !idle; ++i) {
    station->publish(R"({"seq":1,"type":"state","state":"idle"})");
    idle = browser.waitFor("document.getElementById('state').textContent === 'idle'",
                           milliseconds(200));
  }
  ASSERT_TRUE(idle);
  EXPECT_EQ(browser.evaluate("document.getElementById('no-callers') !== null"), "true");
  EXPECT_EQ(browser.evaluate("document.getElementById('air-state').textContent"), "on the air");
  int seq = 2;
  const auto log = [&](const std::string& line) {
    station->publish(R"({"seq":)" + std::to_string(seq++) + R"(,"type":"log","line":)" +
                     jsonString(line) + "}");
  };
  const std::string cell = "document.getElementById('callers').rows[0]?.cells";
  log("2026-12-22T19:40:00Z logon remote");
  ASSERT_TRUE(browser.waitFor(cell + "[3]?.textContent === 'on now'", seconds(5)));
  EXPECT_EQ(browser.evaluate(cell + "[0]?.textContent"), "2026-12-22T19:40:00Z");
  EXPECT_EQ(browser.evaluate(cell + "[2]?.textContent"), "the air");
  EXPECT_EQ(browser.evaluate("document.getElementById('no-callers')"), "null");
  // Its length counts while it is on.
  EXPECT_TRUE(browser.waitFor(cell + "[1]?.textContent === '0:02'", seconds(4)));
  log("2026-12-22T19:40:10Z command .DIR");
  log("2026-12-22T19:41:00Z command .READ HELP");
  EXPECT_TRUE(browser.waitFor(cell + "[4]?.textContent === '.DIR, .READ HELP'", seconds(5)));
  log("2026-12-22T19:42:05Z sign-off");
  EXPECT_TRUE(browser.waitFor(cell + "[3]?.textContent === 'sign-off'", seconds(5)));
  EXPECT_EQ(browser.evaluate(cell + "[1]?.textContent"), "2:05");
  station->publish(R"({"seq":9,"type":"air","air":"off","by":"vok232ctl"})");
  EXPECT_TRUE(browser.waitFor("document.getElementById('air-state').textContent === 'off the air'",
                              seconds(5)));
  // The station goes.
  station.reset();
  EXPECT_TRUE(browser.waitFor(
      "document.getElementById('state').textContent === 'not running (no feed)'", seconds(5)));
  EXPECT_EQ(browser.evaluate("document.getElementById('state').className"), "state lost");
  EXPECT_EQ(browser.evaluate("document.getElementById('line').textContent"), "not known");
  EXPECT_EQ(browser.evaluate("document.getElementById('air-state').textContent"), "air: not known");
  fs::remove_all(dir);
}

TEST(WebBrowser, TheAirPageAndHostileAirTextOnTheConsole) {
  NEED_CHROMIUM();
  const std::string dir = makeScratchDir("vok-webair");
  std::ofstream(dir + "/vok232.cfg") << "W1AW\r\nHiram\r\n/dev/ttyUSB0\r\n1200\r\nN\r\n8\r\n1\r\n";
  Publisher station(dir + "/station.sock");
  station.setGreeting([] {
    return std::vector<std::string>{
        R"({"seq":1,"type":"hello","since":"2026-12-22T19:30:05Z","state":"idle"})"};
  });
  Publisher air(dir + "/air.sock");
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir, "--station-socket=" + dir + "/station.sock",
                         "--air-socket=" + dir + "/air.sock"}))
      << web.output();
  // A synthetic receiver: a passband of 2 Hz bins with a peak at the tones it follows,
  // 12.5 Hz above the station's 2125 and 2295 Hz.
  std::atomic<bool> airOn = true;
  const BackgroundLoop feeds([&](int n) {
    if (!airOn) {
      station.publish(R"({"seq":1,"type":"state","state":"idle"})");
      std::this_thread::sleep_for(milliseconds(100));
      return;
    }
    std::string spectrum;
    for (int bin = 0; bin < 1200; ++bin) {
      const double hz = bin * 2.0;
      const bool tone = std::abs(hz - 2137.5) < 6 || std::abs(hz - 2307.5) < 6;
      spectrum += (bin ? "," : "") + std::to_string(tone ? -30 - (n % 3) : -75 - (bin * 7 + n) % 9);
    }
    air.publish(std::string(R"({"type":"air","mark":2137.5,"space":2307.5,"offset":12.5,)") +
                R"("signal_db":-31.5,"noise_db":-74.0,"locked":true,"keyed":)" +
                (n % 40 < 20 ? "false" : "true") + R"(,"bin_hz":2,"spectrum":[)" + spectrum + "]}");
    station.publish(R"({"seq":1,"type":"state","state":"idle"})");
    // The first 130 at once: the half minute a page is given when it opens.
    std::this_thread::sleep_for(milliseconds(n < 130 ? 3 : 100));
  });

  std::this_thread::sleep_for(seconds(1));  // the half minute is in the hub
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.start());
  browser.open(web.url() + "air");
  // The waterfall fills its box at once, row for row as the page shows it.
  const std::string bottomRow =
      "[...document.getElementById('waterfall').getContext('2d').getImageData(0, "
      "document.getElementById('waterfall').height - 1, 1200, 1).data]";
  EXPECT_TRUE(browser.waitFor(bottomRow + ".some((v, i) => i % 4 !== 3 && v > 0)", seconds(5)));
  EXPECT_EQ(browser.evaluate("document.getElementById('waterfall').height === "
                             "Math.round(document.getElementById('waterfall').clientHeight)"),
            "true");
  EXPECT_TRUE(browser.waitFor("document.getElementById('air-offset').textContent === '+12.5 Hz'",
                              seconds(10)));
  EXPECT_TRUE(
      browser.waitFor("document.getElementById('air-snr').textContent === '42.5 dB'", seconds(10)));
  EXPECT_EQ(browser.evaluate("document.getElementById('air-locked').textContent"), "locked");
  EXPECT_EQ(browser.evaluate("document.getElementById('waterfall').width"), "1200");
  // While the station transmits, its rows are the colour of transmission across the
  // passband, tones and all: no spectrum is drawn again.
  const std::string topRow =
      "[...document.getElementById('waterfall').getContext('2d').getImageData(0, 0, 1200, 1)"
      ".data].join(',')";
  const std::string txRow = "Array(1200).fill('110,20,40,255').join(',')";
  EXPECT_TRUE(browser.waitFor("document.getElementById('air-keyed').textContent === 'TRANSMITTING'",
                              seconds(10)));
  EXPECT_TRUE(browser.waitFor(topRow + " === " + txRow, seconds(2)));
  EXPECT_EQ(browser.evaluate("document.getElementById('air-snr').textContent"), "-");
  EXPECT_TRUE(browser.waitFor("document.getElementById('air-keyed').textContent === 'receiving'",
                              seconds(10)));
  EXPECT_TRUE(browser.waitFor("!" + topRow + ".includes('110,20,40')", seconds(2)));
  // When nothing comes, the picture still moves with time: its newest rows are black.
  airOn = false;
  EXPECT_TRUE(browser.waitFor(topRow + " === Array(1200).fill('0,0,0,255').join(',')", seconds(3)));
  std::this_thread::sleep_for(seconds(3));  // a few seconds of waterfall for the picture
  browser.screenshot(screenshots() + "/air.png");

  // Air text that would be markup, were it not text, and the end of a record's string.
  browser.open(web.url() + "console");
  ASSERT_TRUE(
      browser.waitFor("document.getElementById('live').textContent === 'live'", seconds(10)));
  const std::string hostile = "<img src=x onerror=\"document.title='owned'\"></pre><script>";
  station.publish(R"({"seq":2,"type":"screen","op":"line","text":)" + jsonString(hostile) + "}");
  // A rogue record with the markup raw: JSON allows < in strings.
  station.publish(R"({"seq":3,"type":"screen","op":"line","text":"<b id=\"bold\">raw</b>"})");
  EXPECT_TRUE(browser.waitFor(
      "document.getElementById('screen').textContent.includes('<b id=\"bold\">raw</b>')",
      seconds(5)));
  EXPECT_EQ(browser.evaluate("document.getElementById('screen').textContent.includes(" +
                             jsonString(hostile) + ")"),
            "true");
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('img, #bold, main script').length"), "0");
  EXPECT_NE(browser.evaluate("document.title"), "owned");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vok::test
