// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp from afar, in a real browser (Debian's chromium, headless), on the demo:
// a caller on the stand-in's air pages, the SysOp answers on the Console page and they
// chat both ways, turn by turn; then "Off the air" during a reply unkeys the station
// within a character, and a logon is not answered until "Back on the air". A screenshot
// of each step is kept with the others (build/web-screenshots/sysop-*.png).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "publish/publisher.h"
#include "support/browser.h"
#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The caller: a remote station on the stand-in's air (as nc would be), hearing what the
// station transmits.
class Caller {
 public:
  explicit Caller(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      fail("connect to the stand-in's air");
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        std::lock_guard lock(m_);
        heard_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Caller() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  void send(const std::string& text) {
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
      fail("send to the stand-in's air");
  }
  std::string heard() {
    std::lock_guard lock(m_);
    return heard_;
  }
  bool hears(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0) {
    return waitUntil([&] { return heard().find(text, from) != std::string::npos; }, timeout);
  }

 private:
  int fd_ = -1;
  std::mutex m_;
  std::string heard_;
  std::atomic<bool> stop_ = false;
  std::thread reader_;
};

// The Console page's screen holds `text`.
std::string onScreen(const std::string& text) {
  return "document.getElementById('screen').textContent.includes(" + jsonString(text) + ")";
}

const seconds kReply{90};

TEST(WebSysop, APageIsAnsweredInTheBrowserAndTheChatGoesBothWaysThenOffTheAirUnkeysAtOnce) {
  if (HeadlessBrowser::found().empty())
    GTEST_SKIP() << "no chromium (Debian package chromium, installed by scripts/install-deps)";
  DemoRun demo;
  std::string message;
  for (int i = 0; i < 600; ++i) message += static_cast<char>('A' + i % 26);
  std::ofstream(demo.dir() + "/LONG", std::ios::binary) << message << "\r\n";
  ASSERT_TRUE(waitUntil(
      [&] { return demo.standinLog().find("visitor: done") != std::string::npos; }, seconds(120)))
      << demo.screen();
  // The demo gives a person at nc real speed after its visit; this caller goes at a
  // fifth of real time (a reply's key-up 1.2 s, a character about 22 ms), through the
  // demo's own speed file.
  std::this_thread::sleep_for(seconds(2));
  std::ofstream(demo.dir() + "/.speed") << "+0 x5\n";
  std::this_thread::sleep_for(milliseconds(1500));

  HeadlessBrowser browser;
  ASSERT_TRUE(browser.start(1280, 900));
  logIn(browser, demo.url(), demo.token());
  browser.open(demo.url() + "console");
  ASSERT_TRUE(
      browser.waitFor("document.getElementById('live').textContent === 'live'", seconds(10)));

  // The caller logs on and pages the SysOp: every page says so, the answer at hand.
  Caller caller(demo.airPort());
  // Each of the caller's lines once the station listens again after what it heard.
  const auto listened = [&](std::size_t from) {
    return caller.hears("[air: the station listens", kReply, from);
  };
  ASSERT_TRUE(listened(0)) << caller.heard();
  caller.send("VOKALL\r\n");
  ASSERT_TRUE(caller.hears("N0CALL VOK Online at", kReply)) << caller.heard();
  ASSERT_TRUE(listened(caller.heard().find("N0CALL VOK Online at"))) << caller.heard();
  caller.send(".TALK\r\n");
  ASSERT_TRUE(browser.waitFor("!document.getElementById('paging').hidden", kReply))
      << caller.heard();
  EXPECT_TRUE(browser.waitFor("!document.getElementById('control-answer').disabled", seconds(5)));
  EXPECT_EQ(browser.evaluate("document.getElementById('control-chat').disabled"), "true");
  browser.screenshot(screenshots() + "/sysop-page.png");

  // The SysOp answers in the browser: the chat opens.
  browser.evaluate("document.getElementById('control-answer').click(), true");
  ASSERT_TRUE(browser.waitFor(onScreen("Type CTRL-A To End..."), kReply)) << caller.heard();
  EXPECT_TRUE(browser.waitFor("!document.getElementById('chat-text').disabled", seconds(5)));
  EXPECT_EQ(browser.evaluate("document.getElementById('control-said').textContent"),
            "The station: ok");

  // Turn by turn: the SysOp's line reaches the caller over the stand-in ...
  const auto say = [&](const std::string& line) {
    browser.evaluate("document.getElementById('chat-text').value = " + jsonString(line));
    browser.evaluate("document.getElementById('control-chat').click(), true");
  };
  say("GOOD EVENING FROM THE SYSOP, WHO IS THERE?");
  ASSERT_TRUE(caller.hears("GOOD EVENING FROM THE SYSOP, WHO IS THERE?\r", kReply))
      << caller.heard();
  ASSERT_TRUE(caller.hears("[air: the SysOp ended a line", kReply)) << caller.heard();
  EXPECT_TRUE(browser.waitFor("document.getElementById('chat-text').value === ''", seconds(5)));
  // ... and what the caller types arrives in the page.
  caller.send("THIS IS JO IN THE HILLS\r\n");
  EXPECT_TRUE(browser.waitFor(onScreen("THIS IS JO IN THE HILLS"), kReply)) << caller.heard();
  const std::size_t before = caller.heard().size();
  say("NICE TO MEET YOU JO");
  EXPECT_TRUE(caller.hears("NICE TO MEET YOU JO\r", kReply, before)) << caller.heard();
  browser.screenshot(screenshots() + "/sysop-chat.png");
  browser.evaluate("document.getElementById('control-end-chat').click(), true");
  ASSERT_TRUE(caller.hears("Next?", kReply, before)) << caller.heard();
  ASSERT_TRUE(listened(caller.heard().find("Next?", before))) << caller.heard();

  // Off the air in the middle of a long reply: the station stops within a character.
  caller.send(".READ LONG\r\n");
  ASSERT_TRUE(caller.hears(message.substr(0, 40), kReply)) << caller.heard();
  const std::size_t sent = heardOf(caller.heard(), message);
  browser.evaluate("document.getElementById('air-switch').click(), true");
  ASSERT_TRUE(browser.waitFor("document.getElementById('air-state').textContent === 'off the air'",
                              seconds(10)));
  std::this_thread::sleep_for(milliseconds(800));
  const std::size_t after = heardOf(caller.heard(), message);
  // The one in flight as the click came, one for the request's way (the page, vok232-web,
  // the socket), and one the reading of the air lagged behind.
  EXPECT_LE(after - sent, 3u) << "heard " << sent << " characters, then " << after;
  EXPECT_LT(after, message.size() / 2);
  EXPECT_EQ(browser.evaluate("document.getElementById('air-switch').textContent"),
            "Back on the air");
  browser.screenshot(screenshots() + "/sysop-off-air.png");

  // The caller was dropped; a logon now is heard by the station and not answered.
  ASSERT_TRUE(waitUntil(
      [&] {
        return demo.log().find("caller dropped: the station is off the air") != std::string::npos;
      },
      seconds(20)))
      << demo.log();
  const std::size_t silent = caller.heard().size();
  caller.send("VOKALL\r\n");
  ASSERT_TRUE(waitUntil(
      [&] { return demo.log().find("logon not answered: off the air") != std::string::npos; },
      seconds(20)))
      << demo.log();
  std::this_thread::sleep_for(seconds(2));
  EXPECT_EQ(caller.heard().substr(silent).find("Online"), std::string::npos) << caller.heard();

  // Back on the air: the next logon is answered.
  browser.evaluate("document.getElementById('air-switch').click(), true");
  ASSERT_TRUE(browser.waitFor("document.getElementById('air-state').textContent === 'on the air'",
                              seconds(10)));
  const std::size_t back = caller.heard().size();
  caller.send("VOKALL\r\n");
  EXPECT_TRUE(caller.hears("N0CALL VOK Online at", kReply, back)) << caller.heard();
  browser.screenshot(screenshots() + "/sysop-on-air.png");
  const std::string log = demo.log();
  // Each control logged with where it came from.
  for (const char* event :
       {"Z control answer", "Z page answered: chat",
        "Z control chat \"NICE TO MEET YOU JO\" (via web 127.0.0.1, uid ",
        "Z control end-chat (via web 127.0.0.1, uid ", "Z off the air (via web 127.0.0.1, uid ",
        "Z on the air (via web 127.0.0.1, uid "})
    EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
}

}  // namespace
}  // namespace vok::test
