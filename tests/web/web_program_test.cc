// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-web as it is run: where it refuses to start, what a request without the token
// gets, and that text from the air or the disk reaches a page only as text.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

const char kToken[] = "s3cret-token-of-the-station-42";

// A station directory with hostile text in a message and in the log.
class WebProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir("vok-web");
    write("vok232.cfg", "W1AW\r\nHiram\r\n/dev/ttyUSB0\r\n1200\r\nN\r\n8\r\n1\r\n");
    write("EVIL", std::string("<script>alert(1)</script>\x1b[2J\"quoted\" & 'single'\r\n"
                              "<img src=x onerror=alert(2)>\xb0\xdb\x07\x08\r\n"));
    write("vok232.log",
          "2026-12-22T19:30:05Z start: callsign W1AW, serial device /dev/ttyUSB0\n"
          "2026-12-22T19:31:00Z logon remote\n"
          "2026-12-22T19:31:10Z command .READ <script>alert(3)</script>\n"
          "2026-12-22T19:31:20Z sign-off\n");
    token_ = dir_ + "/token";
    write("token", std::string(kToken) + "\n");
    ::chmod(token_.c_str(), 0600);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
  std::string token_;
};

TEST_F(WebProgramTest, ANetworkAddressWithoutAGoodTokenFileRefusesToStart) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    mode_t mode;
    std::string says;
  } cases[] = {
      {"no token file",
       {"--address=0.0.0.0"},
       0600,
       "vok232-web: address 0.0.0.0 is not the loopback: the pages would be open to the "
       "network; give a token-file (readable by this user only) or listen on 127.0.0.1\n"},
      {"token file others can read",
       {"--address=0.0.0.0", "--token-file=TOKEN"},
       0644,
       "vok232-web: token file TOKEN: others may read or write it (mode 0644); make it its "
       "owner's only: chmod 600 TOKEN\n"},
      {"no such token file",
       {"--address=::", "--token-file=TOKEN.none"},
       0600,
       "vok232-web: token file TOKEN.none: No such file or directory\n"},
      {"not an address",
       {"--address=example.org"},
       0600,
       "vok232-web: --address: \"example.org\" is not an IPv4 or IPv6 address\n"},
  };
  for (const auto& c : cases) {
    ::chmod(token_.c_str(), c.mode);
    std::vector<std::string> args = {"--directory=" + dir_};
    for (std::string a : c.args) {
      const auto at = a.find("TOKEN");
      if (at != std::string::npos) a.replace(at, 5, token_);
      args.push_back(a);
    }
    std::string says = c.says;
    for (std::size_t at; (at = says.find("TOKEN")) != std::string::npos;)
      says.replace(at, 5, token_);
    WebRun web;
    EXPECT_FALSE(web.start(args)) << c.what;
    EXPECT_EQ(web.exitStatus(), 2) << c.what;
    EXPECT_EQ(web.output(), says + "Try 'vok232-web --help' for the options.\n") << c.what;
  }
}

TEST_F(WebProgramTest, WithATokenARequestWithoutItGets401AndNothingElse) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--address=127.0.0.1", "--token-file=" + token_}))
      << web.output();
  httplib::Client client("127.0.0.1", web.port());
  for (const char* path : {"/", "/messages/EVIL", "/events", "/static/app.js", "/nothing"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_EQ(res->body, "") << path;
  }
  const auto wrong = client.Get("/", {{"Authorization", "Bearer not-the-token-at-all"}});
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->body, "");
  const auto bearer = client.Get("/", {{"Authorization", std::string("Bearer ") + kToken}});
  EXPECT_EQ(bearer->status, 200);
  // Once with ?token=: a cookie for the browser, and the address without the token.
  const auto once = client.Get(std::string("/log?token=") + kToken);
  EXPECT_EQ(once->status, 303);
  EXPECT_EQ(once->get_header_value("Location"), "/log");
  const std::string cookie = once->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, std::string("vok232_token=") + kToken + "; HttpOnly; SameSite=Strict; Path=/");
  const auto withCookie = client.Get("/log", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  EXPECT_EQ(withCookie->status, 200);
  // Deleting needs the token in the form as well; the message stays without it.
  const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
  const auto refused = client.Post("/messages/evil/delete", auth, "token=wrong",
                                   "application/x-www-form-urlencoded");
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(fs::exists(dir_ + "/EVIL"));
  const auto deleted = client.Post("/messages/evil/delete", auth, std::string("token=") + kToken,
                                   "application/x-www-form-urlencoded");
  EXPECT_EQ(deleted->status, 303);
  EXPECT_FALSE(fs::exists(dir_ + "/EVIL"));
}

TEST_F(WebProgramTest, WithoutATokenNothingCanBeDeleted) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_})) << web.output();
  EXPECT_EQ(web.output().substr(0, web.output().find('\n')),
            "vok232-web: " + web.url() + " (station " + dir_ + ")");
  httplib::Client client("127.0.0.1", web.port());
  const auto res =
      client.Post("/messages/EVIL/delete", "token=", "application/x-www-form-urlencoded");
  EXPECT_EQ(res->status, 403);
  EXPECT_TRUE(fs::exists(dir_ + "/EVIL"));
}

TEST_F(WebProgramTest, HostileTextFromTheDiskAndTheLogIsShownAsText) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_})) << web.output();
  httplib::Client client("127.0.0.1", web.port());
  const auto message = client.Get("/messages/evil");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->status, 200);
  EXPECT_EQ(message->get_header_value("Content-Security-Policy"),
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
            "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
  EXPECT_EQ(message->get_header_value("X-Content-Type-Options"), "nosniff");
  const std::string& body = message->body;
  const std::string shown =
      "<pre "
      "class=\"message\">&lt;script&gt;alert(1)&lt;/script&gt;\xe2\x86\x90[2J&quot;quoted&quot; "
      "&amp; &#39;single&#39;\n&lt;img src=x "
      "onerror=alert(2)&gt;\xe2\x96\x91\xe2\x96\x88\xe2\x80\xa2"
      "\xe2\x97\x98\n</pre>";
  EXPECT_NE(body.find(shown), std::string::npos) << body;
  EXPECT_EQ(body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(body.find("<img"), std::string::npos);
  for (const char* page : {"/", "/log?q=%3Cscript%3E", "/log?q=%22%3E%3Cb%3E"}) {
    const auto res = client.Get(page);
    ASSERT_TRUE(res) << page;
    EXPECT_EQ(res->status, 200) << page;
    EXPECT_EQ(res->body.find("<script>alert"), std::string::npos) << page;
    EXPECT_EQ(res->body.find("\"><b>"), std::string::npos) << page;
  }
  const auto found = client.Get("/log?q=%3Cscript%3E");
  EXPECT_NE(found->body.find("command .READ &lt;script&gt;alert(3)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(found->body.find("value=\"&lt;script&gt;\""), std::string::npos);
  EXPECT_EQ(client.Get("/messages/..%2Fvok232")->status, 404);
  EXPECT_EQ(client.Get("/messages/TOOLONGNAME")->status, 404);
}

}  // namespace
}  // namespace vok::test
