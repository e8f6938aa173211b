// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-web's server under clients that misbehave, with the real binary: slow clients
// and many connections from one address shut nobody else out, a page's stream ends with
// its page, and a port that is taken ends a second program instead of being shared.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir("vok-webserver");
    std::ofstream(dir_ + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
    std::ofstream(dir_ + "/HELP") << "Welcome.\r\n";
    ASSERT_TRUE(web_.start({"--directory=" + dir_})) << web_.output();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A page fetched as a browser would, in at most 3 s.
  int get(const std::string& path) {
    httplib::Client client("127.0.0.1", web_.port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const auto res = client.Get(path.c_str());
    return res ? res->status : -1;
  }

  std::string dir_;
  WebRun web_;
};

TEST_F(WebServerTest, ClientsThatSendAHeaderByteASecondShutNobodyOutAndAreDropped) {
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 12; ++i) slow.push_back(std::make_unique<RawClient>(web_.port()));
  std::atomic<bool> sending = true;
  std::thread drip([&] {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (std::size_t i = 0; sending; ++i) {
      for (auto& c : slow) c->send(std::string(1, request[std::min(i, request.size() - 1)]));
      std::this_thread::sleep_for(seconds(1));
    }
  });
  std::this_thread::sleep_for(milliseconds(1500));
  const auto start = Clock::now();
  for (const char* path : {"/", "/messages", "/messages/HELP", "/log", "/static/app.js"})
    EXPECT_EQ(get(path), 200) << path;
  EXPECT_LT(Clock::now() - start, seconds(3)) << "the pages waited for the slow clients";
  // Their headers are not in 10 s after they began: each is dropped.
  for (auto& c : slow) EXPECT_TRUE(c->closedWithin(seconds(12)));
  sending = false;
  drip.join();
}

TEST_F(WebServerTest, ConnectionsFromOneAddressAreCappedAndTheRestGet503AtOnce) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawClient>(web_.port()));
  std::this_thread::sleep_for(milliseconds(300));
  RawClient over(web_.port());
  const std::string said = over.read(seconds(2));
  EXPECT_EQ(said.substr(0, said.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(over.closedWithin(milliseconds(500)));
  idle.resize(16);  // half of them go
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(get("/"), 200);
}

TEST_F(WebServerTest, AStreamEndsWithItsPageSoPagesInTurnAllGoLive) {
  // A SysOp clicking through 30 pages, ten at a time: each opens its stream, gets its
  // first records and is left for the next.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<RawClient>> pages;
    for (int i = 0; i < 10; ++i) {
      pages.push_back(std::make_unique<RawClient>(web_.port()));
      pages.back()->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (auto& p : pages) {
      const std::string got = p->read(seconds(2), "\r\n\r\n");
      EXPECT_EQ(got.substr(0, got.find("\r\n")), "HTTP/1.1 200 OK") << "round " << round;
    }
    pages.clear();
    std::this_thread::sleep_for(milliseconds(500));
  }
}

TEST_F(WebServerTest, ASecondProgramOnATakenPortEndsWithStatus2AndSaysWhy) {
  WebRun second;
  const std::string port = std::to_string(web_.port());
  EXPECT_FALSE(second.start({"--directory=" + dir_, "--port=" + port}));
  EXPECT_EQ(second.exitStatus(), 2);
  EXPECT_EQ(second.output(), "vok232-web: cannot listen on 127.0.0.1 port " + port +
                                 ": the port is in use (another vok232-web, or another "
                                 "program)\n");
  EXPECT_EQ(get("/"), 200);  // the first goes on
}

}  // namespace
}  // namespace vok::test
