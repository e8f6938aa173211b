// SPDX-License-Identifier: GPL-3.0-or-later
// The real station publishing: a reader that connects while it idles is taken in at its
// next record (once the station looks again, 100 ms at most) and follows a logon in order; a
// publish socket that cannot be made stops the station before anything starts, saying why.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

// The records of the socket, read as vok232-web reads them, until one of `type` holding
// `text` is among them.
std::vector<nlohmann::json> readUntil(int fd, const std::string& type, const std::string& text,
                                      StationRun& st) {
  std::vector<nlohmann::json> got;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    st.drainFor(std::chrono::milliseconds(20));
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      const auto v = nlohmann::json::parse(buffer, buffer + n, nullptr, false);
      if (!v.is_object()) continue;
      got.push_back(v);
      if (v.value("type", "") == type &&
          (v.value("line", "") + v.value("state", "")).find(text) != std::string::npos)
        return got;
    }
  }
  return got;
}

TEST(StationPublish, AReaderFollowsALogonInOrder) {
  StationRun st;
  st.writeConfig();
  const std::string socketPath = st.dir() + "/station.sock";
  st.setArguments({"--publish=" + socketPath});
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  // The station looks for new readers at most every 100 ms, when it publishes.
  st.drainFor(std::chrono::milliseconds(150));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  const std::vector<nlohmann::json> got = readUntil(fd, "log", "logon remote", st);
  close(fd);
  ASSERT_FALSE(got.empty()) << st.report();
  // The greeting first: the state as of the logon line's first character, and the
  // screen so far (the idle screen's lines among them).
  EXPECT_EQ(got.front().value("type", ""), "hello");
  EXPECT_EQ(got.front().value("state", ""), "idle");
  // The greeting's records carry the number of the record that took the reader in,
  // which comes right after them; every record after it has a greater number.
  const double first = got.front()["seq"].get<double>();
  double last = first;
  bool sawWaiting = false, sawSession = false;
  for (const nlohmann::json& r : got) {
    sawWaiting =
        sawWaiting || r.value("text", "").find("Waiting For Logon...") != std::string::npos;
    if (r.value("type", "") == "state" && r.value("state", "") == "session") sawSession = true;
    if (r.value("type", "") == "log") {
      EXPECT_TRUE(sawSession) << "the state changes before the logon is logged";
    }
    const double seq = r["seq"].get<double>();
    if (seq == first) {
      EXPECT_EQ(last, first) << "a greeting record after the live ones";
    } else {
      EXPECT_GT(seq, last);
      last = seq;
    }
  }
  EXPECT_TRUE(sawWaiting);
  EXPECT_TRUE(sawSession);
  EXPECT_EQ(got.back().value("line", "").substr(20), " logon remote");
}

TEST(StationPublish, ASocketThatCannotBeMadeStopsTheStationAndSaysWhy) {
  const struct {
    const char* what;
    const char* path;
    const char* message;
  } cases[] = {
      {"no such folder", "nowhere/station.sock",
       "vok232: publish socket nowhere/station.sock: No such file or directory"},
      {"a file that is not a socket", "id.txt",
       "vok232: publish socket id.txt: a file that is not a socket is there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun st;
    st.writeConfig();
    st.writeFile("id.txt", "W1AW\r\n");
    st.setArguments({std::string("--publish=") + c.path});
    ASSERT_TRUE(st.start(VOK_BINARY, false)) << st.report();
    ASSERT_TRUE(st.awaitExit()) << st.report();
    EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 2) << st.report();
    EXPECT_TRUE(st.awaitConsole(c.message)) << st.report();
    EXPECT_EQ(st.console().find("VOK232 v.1b"), std::string::npos) << st.report();
    EXPECT_EQ(st.readFile("id.txt"), "W1AW\r\n");
    EXPECT_EQ(st.serial(), "");
  }
}

}  // namespace
}  // namespace vok::test
