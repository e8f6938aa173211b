// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-web as it is run: where it refuses to start, who may see and change what (the
// login form and its session, the Host and Origin checks, redirects, the token file), and
// that text from the air or the disk reaches a page only as text.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/harness_io.h"
#include "support/web_run.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

// '+', '/' and '=' as the base64 of the documented generator gives them.
const char kToken[] = "s3cret+token/of=the-station-42";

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
    token_ = dir_ + "/web.token";
    write("web.token", std::string(kToken) + "\n");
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
       {"--address=0.0.0.0", "--token-file={token}"},
       0644,
       "vok232-web: token file {token}: others may read or write it (mode 0644); make it its "
       "owner's only: chmod 600 {token}\n"},
      {"no such token file",
       {"--address=::", "--token-file={token}.none"},
       0600,
       "vok232-web: token file {token}.none: No such file or directory\n"},
      {"token file in the station directory under a message name",
       {"--token-file={dir}/WEBTOKEN"},
       0600,
       "vok232-web: token file {dir}/WEBTOKEN: in the station directory under a message name, "
       "it would be listed and read out over the air; keep it outside (e.g. /etc/vok232/) or "
       "give it a name with a dot, such as web.token\n"},
      {"not an address",
       {"--address=example.org"},
       0600,
       "vok232-web: --address: \"example.org\" is not an IPv4 or IPv6 address\n"},
  };
  write("WEBTOKEN", std::string(kToken) + "\n");
  ::chmod((dir_ + "/WEBTOKEN").c_str(), 0600);
  const auto filled = [this](std::string text) {
    for (const auto& [mark, value] : {std::pair{"{token}", token_}, std::pair{"{dir}", dir_}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, std::string(mark).size(), value);
    return text;
  };
  for (const auto& c : cases) {
    ::chmod(token_.c_str(), c.mode);
    std::vector<std::string> args = {"--directory=" + dir_};
    for (const std::string& a : c.args) args.push_back(filled(a));
    const std::string says = filled(c.says);
    WebRun web;
    EXPECT_FALSE(web.start(args)) << c.what;
    EXPECT_EQ(web.exitStatus(), 2) << c.what;
    EXPECT_EQ(web.output(), says + "Try 'vok232-web --help' for the options.\n") << c.what;
  }
}

// The session cookie a browser got by the login form, as it sends it back.
std::string cookieOf(const httplib::Result& res) {
  const std::string set = res->get_header_value("Set-Cookie");
  return set.substr(0, set.find(';'));
}

TEST_F(WebProgramTest, WithATokenEveryPageWantsTheLoginFormWhichGivesASessionOfItsOwn) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--address=127.0.0.1", "--token-file=" + token_}))
      << web.output();
  httplib::Client client("127.0.0.1", web.port());
  for (const char* path : {"/", "/messages/EVIL", "/events", "/api/messages", "/nothing"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_NE(res->body.find("<form class=\"login\" method=\"post\" action=\"/login\">"),
              std::string::npos)
        << path;
    EXPECT_EQ(res->body.find("alert"), std::string::npos) << path;
    EXPECT_EQ(res->body.find("air-state"), std::string::npos) << path;
    EXPECT_EQ(res->body.find("paging"), std::string::npos) << path;
  }
  EXPECT_NE(client.Get("/messages/EVIL")->body.find("name=\"next\" value=\"/messages/EVIL\""),
            std::string::npos);
  // What the login form itself needs is open; the token in an address is not taken.
  EXPECT_EQ(client.Get("/static/style.css")->status, 200);
  EXPECT_EQ(client.Get("/static/app.js")->status, 200);
  EXPECT_EQ(client.Get("/login")->status, 200);
  EXPECT_EQ(client.Get("/?token=s3cret%2Btoken%2Fof%3Dthe-station-42")->status, 401);
  // A script gives the token itself.
  EXPECT_EQ(client.Get("/", {{"Authorization", "Bearer not-the-token-at-all"}})->status, 401);
  EXPECT_EQ(client.Get("/", {{"Authorization", std::string("Bearer ") + kToken}})->status, 200);

  const auto wrong = client.Post("/login", httplib::Params{{"token", "not it"}, {"next", "/log"}});
  EXPECT_EQ(wrong->status, 401);
  EXPECT_NE(wrong->body.find("That is not the station&#39;s token."), std::string::npos);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  const auto in =
      client.Post("/login", httplib::Params{{"token", kToken}, {"next", "/log?q=sign-off"}});
  EXPECT_EQ(in->status, 303);
  EXPECT_EQ(in->get_header_value("Location"), "/log?q=sign-off");
  const std::string set = in->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_match(set, std::regex("vok232_session=[0-9a-f]{64}; Path=/; "
                                               "Max-Age=43200; HttpOnly; SameSite=Strict")))
      << set;
  EXPECT_EQ(set.find(kToken), std::string::npos);
  const httplib::Headers session = {{"Cookie", cookieOf(in)}};
  const auto page = client.Get("/log", session);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("action=\"/logout\""), std::string::npos);
  const auto again = client.Post("/login", httplib::Params{{"token", kToken}});
  EXPECT_NE(cookieOf(again), cookieOf(in)) << "each login a session of its own";

  const auto out = client.Post("/logout", session, "", "application/x-www-form-urlencoded");
  EXPECT_EQ(out->status, 303);
  EXPECT_EQ(out->get_header_value("Location"), "/login");
  EXPECT_EQ(out->get_header_value("Set-Cookie"),
            "vok232_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  EXPECT_EQ(client.Get("/log", session)->status, 401);

  // Behind a TLS proxy the cookie is sent over TLS only.
  const auto tls = client.Post("/login", {{"X-Forwarded-Proto", "https"}},
                               std::string("token=s3cret%2Btoken%2Fof%3Dthe-station-42"),
                               "application/x-www-form-urlencoded");
  EXPECT_EQ(tls->status, 303);
  const std::string secure = tls->get_header_value("Set-Cookie");
  EXPECT_EQ(secure.substr(secure.size() - 8), "; Secure");

  // A signed-in browser deletes a message with the button alone.
  const httplib::Headers signedIn = {{"Cookie", cookieOf(again)}};
  EXPECT_NE(client.Get("/messages/EVIL", signedIn)->body.find("action=\"/messages/EVIL/delete\""),
            std::string::npos);
  const auto deleted =
      client.Post("/messages/evil/delete", signedIn, "", "application/x-www-form-urlencoded");
  EXPECT_EQ(deleted->status, 303);
  EXPECT_FALSE(fs::exists(dir_ + "/EVIL"));
}

TEST_F(WebProgramTest, RedirectsGoToPathsOfThisSiteOnly) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--token-file=" + token_})) << web.output();
  httplib::Client client("127.0.0.1", web.port());
  const struct {
    const char* next;
    const char* location;
  } cases[] = {
      {"/log?q=x&day=2026-12-22", "/log?q=x&day=2026-12-22"},
      {"/messages", "/messages"},
      {"//evil.example/", "/"},
      {"https://evil.example/", "/"},
      {"/\\evil.example/", "/"},
      {"/\tevil", "/"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    const auto res = client.Post("/login", httplib::Params{{"token", kToken}, {"next", c.next}});
    EXPECT_EQ(res->status, 303) << c.next;
    EXPECT_EQ(res->get_header_value("Location"), c.location) << c.next;
  }
  // The address of the old way in, which led off-site.
  const auto old = client.Get(std::string("//evil.example/?token=") + kToken);
  EXPECT_NE(old->status, 303);
  EXPECT_EQ(old->get_header_value("Location"), "");
}

TEST_F(WebProgramTest, OnlyTheLoopbackTheAddressAndTheNamesGivenAreAnsweredTo) {
  {
    // A page elsewhere that points a name of its own at this machine reads nothing.
    WebRun plain;
    ASSERT_TRUE(plain.start({"--directory=" + dir_})) << plain.output();
    httplib::Client client("127.0.0.1", plain.port());
    const auto rebound = client.Get("/messages/EVIL", {{"Host", "evil.example"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 421);
    EXPECT_EQ(rebound->body.find("alert"), std::string::npos);
    EXPECT_EQ(client.Get("/messages/EVIL")->status, 200);
  }
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--host-names=station.example.org, 192.0.2.7"}))
      << web.output();
  const std::string port = std::to_string(web.port());
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"station.example.org", 200},
      {"STATION.Example.org:443", 200},
      {"192.0.2.7:" + port, 200},
      {"evil.example", 421},
      {"evil.example:" + port, 421},
      {"station.example.org.evil.example", 421},
      {"127.0.0.1.evil.example", 421},
  };
  httplib::Client client("127.0.0.1", web.port());
  for (const auto& c : cases) {
    const auto message = client.Get("/messages/EVIL", {{"Host", c.host}});
    ASSERT_TRUE(message) << c.host;
    EXPECT_EQ(message->status, c.status) << c.host;
    if (c.status != 200) {
      EXPECT_EQ(message->body.find("alert"), std::string::npos) << c.host;
    }
  }
  RawClient bare(web.port());
  bare.send("GET /messages/EVIL HTTP/1.0\r\n\r\n");
  const std::string said = bare.read(std::chrono::seconds(2));
  EXPECT_EQ(said.substr(0, said.find("\r\n")), "HTTP/1.1 421 Misdirected Request") << said;
}

TEST_F(WebProgramTest, ARequestThatChangesAnythingMustComeFromThesePages) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--token-file=" + token_})) << web.output();
  httplib::Client client("127.0.0.1", web.port());
  const std::string self = "http://127.0.0.1:" + std::to_string(web.port());
  const std::string bearer = std::string("Bearer ") + kToken;
  const struct {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1"}}, 403},  // another port is another site
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},
      {{{"Sec-Fetch-Site", "same-site"}}, 403},
      {{{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, 303},
  };
  for (const auto& c : cases) {
    write("NOTE", "a note\r\n");
    httplib::Headers headers = c.headers;
    headers.emplace("Authorization", bearer);
    const auto res = client.Post("/messages/NOTE/delete", headers, "", "text/plain");
    EXPECT_EQ(res->status, c.status) << headers.begin()->second;
    EXPECT_EQ(fs::exists(dir_ + "/NOTE"), c.status != 303) << headers.begin()->second;
  }
  // Nor can another site sign a browser in behind its back.
  const auto login = client.Post("/login", {{"Origin", "http://evil.example"}},
                                 std::string("token=s3cret%2Btoken%2Fof%3Dthe-station-42"),
                                 "application/x-www-form-urlencoded");
  EXPECT_EQ(login->status, 403);
  EXPECT_FALSE(login->has_header("Set-Cookie"));
}

TEST_F(WebProgramTest, TheTokenFileIsNeverListedNorServedUnderAnyName) {
  ASSERT_EQ(::link(token_.c_str(), (dir_ + "/WEBTOKEN").c_str()), 0);
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_, "--token-file=" + token_})) << web.output();
  httplib::Client client("127.0.0.1", web.port());
  const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
  for (const char* path :
       {"/messages", "/api/messages", "/messages/WEBTOKEN", "/messages/webtoken"}) {
    const auto res = client.Get(path, auth);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body.find("WEBTOKEN\""), std::string::npos) << path;
    EXPECT_EQ(res->body.find("the-station"), std::string::npos) << path;
  }
  EXPECT_EQ(client.Get("/messages/WEBTOKEN", auth)->status, 404);
  EXPECT_NE(client.Get("/messages", auth)->body.find(">EVIL<"), std::string::npos);
}

TEST_F(WebProgramTest, WithoutATokenNothingCanBeChanged) {
  WebRun web;
  ASSERT_TRUE(web.start({"--directory=" + dir_})) << web.output();
  EXPECT_EQ(web.output().substr(0, web.output().find('\n')),
            "vok232-web: " + web.url() + " (station " + dir_ + ")");
  httplib::Client client("127.0.0.1", web.port());
  for (const char* path : {"/messages/EVIL/delete", "/login", "/logout"}) {
    const auto res = client.Post(path, "token=", "application/x-www-form-urlencoded");
    EXPECT_EQ(res->status, path == std::string("/login") ? 303 : 403) << path;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << path;
  }
  EXPECT_TRUE(fs::exists(dir_ + "/EVIL"));
  EXPECT_EQ(client.Get("/messages/EVIL")->body.find("action=\"/messages/EVIL/delete\""),
            std::string::npos);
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
