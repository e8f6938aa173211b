// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's controls through vok232-web, with the real binary and a control socket
// answered by a script: each control reaches the station as its request with where it
// came from, and its answer comes back; without the token, from another site or without
// a session, nothing reaches the station.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/harness_io.h"
#include "support/scripted_control.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

const char kToken[] = "the-token-of-w1aw-for-its-sysop";

class WebControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir("vok-webctl");
    std::ofstream(dir_ + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
    std::ofstream(dir_ + "/web.token") << kToken << "\n";
    ::chmod((dir_ + "/web.token").c_str(), 0600);
    socket_ = dir_ + "/control.sock";
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool start(bool withToken) {
    std::vector<std::string> args = {"--directory=" + dir_, "--control-socket=" + socket_};
    if (withToken) args.push_back("--token-file=" + dir_ + "/web.token");
    return web_.start(args);
  }
  // A control posted as the pages' script posts it.
  httplib::Result post(const std::string& verb, const std::string& body,
                       httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", web_.port());
    client.set_read_timeout(15);
    headers.emplace("Accept", "application/json");
    return client.Post(("/control/" + verb).c_str(), headers, body,
                       "application/x-www-form-urlencoded");
  }

  std::string dir_, socket_;
  WebRun web_;
};

TEST_F(WebControlTest, EachControlReachesTheStationWithWhereItCameFromAndItsAnswerComesBack) {
  ScriptedControl station(socket_, [](const ControlRequest& r) -> std::string {
    if (r.verb == ControlVerb::Answer) return "refused no page is waiting";
    return "ok";
  });
  ASSERT_TRUE(start(true)) << web_.output();
  const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
  const struct {
    const char* verb;
    const char* body;
    ControlVerb taken;
    const char* text;
    const char* kind;
    const char* reply;
  } cases[] = {
      {"answer", "", ControlVerb::Answer, "", "refused", "refused no page is waiting"},
      {"chat", "text=Hello+there%2C+OM", ControlVerb::Chat, "Hello there, OM", "ok", "ok"},
      {"end-chat", "", ControlVerb::EndChat, "", "ok", "ok"},
      {"identify", "", ControlVerb::Identify, "", "ok", "ok"},
      {"off-air", "", ControlVerb::OffAir, "", "ok", "ok"},
      {"on-air", "", ControlVerb::OnAir, "", "ok", "ok"},
      {"end-session", "", ControlVerb::EndSession, "", "ok", "ok"},
  };
  for (const auto& c : cases) {
    const auto res = post(c.verb, c.body, auth);
    ASSERT_TRUE(res) << c.verb;
    EXPECT_EQ(res->status, 200) << c.verb;
    const auto said = nlohmann::json::parse(res->body);
    EXPECT_EQ(said.value("kind", ""), c.kind) << c.verb;
    EXPECT_EQ(said.value("reply", ""), c.reply) << c.verb;
  }
  const std::vector<ControlRequest> taken = station.taken();
  ASSERT_EQ(taken.size(), std::size(cases));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].verb, cases[i].taken) << cases[i].verb;
    EXPECT_EQ(taken[i].text, cases[i].text) << cases[i].verb;
    EXPECT_EQ(taken[i].via, "web 127.0.0.1") << cases[i].verb;
  }
}

TEST_F(WebControlTest, NothingReachesTheStationWithoutTheTokenASessionOrFromAnotherSite) {
  ScriptedControl station(socket_, [](const ControlRequest&) { return std::string("ok"); });
  {
    // On the loopback without a token file, the pages can be read; nothing controlled.
    ASSERT_TRUE(start(false)) << web_.output();
    EXPECT_EQ(post("off-air", "")->status, 403);
    httplib::Client client("127.0.0.1", web_.port());
    EXPECT_EQ(client.Get("/console")->body.find("action=\"/control/"), std::string::npos);
  }
  WebRun withToken;
  ASSERT_TRUE(withToken.start({"--directory=" + dir_, "--control-socket=" + socket_,
                               "--token-file=" + dir_ + "/web.token"}))
      << withToken.output();
  httplib::Client client("127.0.0.1", withToken.port());
  const std::string bearer = std::string("Bearer ") + kToken;
  const struct {
    const char* what;
    httplib::Headers headers;
    std::string body;
    int status;
  } cases[] = {
      {"no session", {}, "", 401},
      {"a session that is none", {{"Cookie", "vok232_session=" + std::string(64, 'a')}}, "", 401},
      {"the wrong token", {{"Authorization", "Bearer wrong-token-wrong-token"}}, "", 401},
      {"another site's page",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       "",
       403},
      {"a chat line with a line break", {{"Authorization", bearer}}, "text=one%0D%0Atwo", 400},
      {"a chat line of 81 characters",
       {{"Authorization", bearer}},
       "text=" + std::string(81, 'x'),
       400},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = c.headers;
    headers.emplace("Accept", "application/json");
    const auto res =
        client.Post("/control/chat", headers, c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  EXPECT_EQ(client.Post("/control/status", {{"Authorization", bearer}}, "", "text/plain")->status,
            404);
  EXPECT_TRUE(station.taken().empty());
}

TEST_F(WebControlTest, AStationThatIsNotThereIsSaidSo) {
  ASSERT_TRUE(start(true)) << web_.output();
  const auto res = post("off-air", "", {{"Authorization", std::string("Bearer ") + kToken}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  const auto said = nlohmann::json::parse(res->body);
  EXPECT_EQ(said.value("kind", ""), "error");
  EXPECT_NE(said.value("reply", "").find(socket_), std::string::npos) << said.dump();
}

}  // namespace
}  // namespace vok::test
