// SPDX-License-Identifier: GPL-3.0-or-later
// Every page on a phone (390 x 844) and at a desk (1280 x 900), in a real browser
// (Debian's chromium, headless): no page is wider than the screen, the console is the
// station's 80-column screen with each of its lines one row, the navigation is one line,
// and the SysOp's controls are big enough for a thumb. A screenshot of every page at
// both sizes is kept with the others (build/web-screenshots/PAGE-390.png, -1280.png).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "publish/publisher.h"
#include "support/browser.h"
#include "support/harness_io.h"
#include "support/scripted_control.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

const char kToken[] = "layout-test-token-of-w1aw";

// What a day of the station's screen looks like, its widest lines 80 columns.
const std::vector<std::string> kScreen = {
    "** VOK232 **",
    "",
    "User Just Logged In...",
    "W1AW VOK Online at 19:31:00 UTC on 12-22-2026",
    "Begin and end all commands with AT LEAST one CR/LF.",
    ".READ IS .READ IS .READ IS .READ IS .READ IS .READ IS .READ IS .READ IS .READ X",
    std::string(80, '='),
    "De W1AW VOK: Next?",
};

// The station directory of a station with a few days behind it.
std::string stationDirectory() {
  const std::string dir = makeScratchDir("vok-weblayout");
  std::ofstream(dir + "/vok232.cfg")
      << stationConfig("W1AW", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  std::ofstream(dir + "/HELP")
      << "Welcome to the W1AW mailbox.\r\n\r\n  .DIR   lists the messages\r\n"
      << std::string(120, '-') << "\r\n";
  std::ofstream(dir + "/NOTE1") << "A note.\r\n";
  std::ofstream log(dir + "/vok232.log");
  log << "2026-12-20T08:00:00Z start: callsign W1AW, serial device /dev/ttyUSB0\n";
  for (int day = 20; day <= 22; ++day)
    for (int hour = 9; hour < 12; ++hour) {
      const std::string at =
          "2026-12-" + std::to_string(day) + "T" + (hour < 10 ? "0" : "") + std::to_string(hour);
      log << at << ":00:00Z logon remote\n"
          << at << ":00:30Z command .DIR\n"
          << at << ":01:00Z command .READ A-MESSAGE-NAME-THAT-IS-FAR-TOO-LONG-TO-BE-ONE\n"
          << at << ":02:00Z command .WRITE NOTE" << hour << "\n"
          << at << ":03:00Z written NOTE" << hour << ": 1200 bytes, 20 lines\n"
          << at << ":04:00Z sign-off\n";
    }
  std::ofstream(dir + "/web.token") << kToken << "\n";
  ::chmod((dir + "/web.token").c_str(), 0600);
  return dir;
}

std::string airRecord(int n) {
  std::string spectrum;
  for (int bin = 0; bin < 1000; ++bin) {
    const double hz = bin * 4.0;
    const bool tone = std::abs(hz - 2125) < 8 || std::abs(hz - 2295) < 8;
    spectrum += (bin ? "," : "") + std::to_string(tone ? -32 : -76 - (bin * 7 + n) % 9);
  }
  return R"({"type":"air","mark":2125.0,"space":2295.0,"offset":0.0,"signal_db":-32.0,)"
         R"("noise_db":-76.0,"locked":true,"keyed":false,"bin_hz":4,"spectrum":[)" +
         spectrum + "]}";
}

// Whether each line of the console's screen is one row on the page (none wrapped).
const char kLinesUnwrapped[] = R"((() => {
  const pre = document.getElementById('screen');
  const text = pre.firstChild;
  if (!text) return 'no screen';
  let start = 0, rows = 0;
  for (const line of text.textContent.split('\n')) {
    if (line.length) {
      const r = document.createRange();
      r.setStart(text, start);
      r.setEnd(text, start + line.length);
      const tops = new Set([...r.getClientRects()].map((b) => Math.round(b.top)));
      if (tops.size !== 1) return 'wrapped: ' + line;
      ++rows;
    }
    start += line.length + 1;
  }
  return 'rows ' + rows;
})())";

TEST(WebLayout, EveryPageFitsAPhoneAndADesk) {
  if (HeadlessBrowser::found().empty())
    GTEST_SKIP() << "no chromium (Debian package chromium, installed by scripts/install-deps)";
  const std::string dir = stationDirectory();
  ScriptedControl control(dir + "/control.sock",
                          [](const ControlRequest&) { return std::string("ok"); });
  Publisher station(dir + "/station.sock");
  station.setGreeting([] {
    std::vector<std::string> hello = {
        R"({"seq":1,"type":"hello","since":"2026-12-20T08:00:00Z","state":"page","air":"on"})"};
    for (const std::string& line : kScreen)
      hello.push_back(R"({"seq":1,"type":"screen","op":"line","text":)" +
                      jsonString(line + "\r\n") + "}");
    return hello;
  });
  Publisher air(dir + "/air.sock");
  WebRun web;
  ASSERT_TRUE(
      web.start({"--directory=" + dir, "--station-socket=" + dir + "/station.sock",
                 "--air-socket=" + dir + "/air.sock", "--control-socket=" + dir + "/control.sock",
                 "--token-file=" + dir + "/web.token"}))
      << web.output();
  const BackgroundLoop feeds([&](int n) {
    air.publish(airRecord(n));
    station.publish(R"({"seq":2,"type":"state","state":"page"})");
    std::this_thread::sleep_for(milliseconds(n < 130 ? 3 : 250));
  });
  std::this_thread::sleep_for(seconds(1));

  const struct { int width, height; } sizes[] = {{390, 844}, {1280, 900}};
  const char* pages[] = {"station", "console", "log", "messages", "messages/HELP", "air", "plot"};
  for (const auto& size : sizes) {
    const std::string at = std::to_string(size.width);
    HeadlessBrowser browser;
    ASSERT_TRUE(browser.start(size.width, size.height));
    const std::string fits = "document.documentElement.scrollWidth <= window.innerWidth";
    browser.open(web.url() + "login");
    EXPECT_EQ(browser.evaluate(fits), "true") << "login at " << at;
    browser.screenshot(screenshots() + "/login-" + at + ".png");
    logIn(browser, web.url(), kToken);
    for (const char* page : pages) {
      const std::string where = std::string(page) + " at " + at;
      browser.open(web.url() + (std::string(page) == "station" ? "" : page));
      EXPECT_TRUE(
          browser.waitFor("document.getElementById('live').textContent === 'live'", seconds(10)))
          << where;
      if (std::string(page) == "console") {
        EXPECT_TRUE(browser.waitFor(
            "document.getElementById('screen').textContent.includes('Next?')", seconds(5)))
            << where;
      }
      if (std::string(page) == "air") std::this_thread::sleep_for(seconds(1));
      EXPECT_EQ(browser.evaluate(fits), "true")
          << where << ": " << browser.evaluate("document.documentElement.scrollWidth");
      // The navigation is one line.
      EXPECT_EQ(browser.evaluate("new Set([...document.querySelectorAll('nav a')].map((a) => "
                                 "a.getBoundingClientRect().top)).size"),
                "1")
          << where;
      const std::string name = std::string(page) == "messages/HELP" ? "message" : page;
      browser.screenshot(screenshots() + "/" + name + "-" + at + ".png");
    }
    // The console: the station's 80-column screen, none of its lines wrapped; the whole
    // of its widest line on the screen, or the screen scrolled sideways to it.
    browser.open(web.url() + "console");
    ASSERT_TRUE(browser.waitFor("document.getElementById('screen').textContent.includes('Next?')",
                                seconds(5)));
    EXPECT_EQ(browser.evaluate(kLinesUnwrapped), "rows " + std::to_string(kScreen.size() - 1));
    // The SysOp's controls, a thumb's size on the phone: 44 px at least each way.
    if (size.width == 390) {
      EXPECT_EQ(browser.evaluate("[...document.querySelectorAll('.controls button, .controls "
                                 "input, #air-switch, #paging-answer')].filter((b) => { const r = "
                                 "b.getBoundingClientRect(); return r.height < 44 || r.width < "
                                 "44; }).map((b) => b.id).join(' ')"),
                "");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vok::test
