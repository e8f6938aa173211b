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

// A reader's end of the socket, connected without waiting: -1 when the station's queue
// of connections is full.
int connectReader(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

TEST(StationPublish, AFloodOfReadersNeverStopsAnUploadUnderALowDescriptorLimit) {
  StationRun st;
  st.writeConfig();
  const std::string socketPath = st.dir() + "/station.sock";
  st.setArguments({"--publish=" + socketPath});
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  // A limit that leaves room for four readers beside the descriptors the station keeps.
  ASSERT_TRUE(st.leaveFreeDescriptors(32 + 4)) << std::strerror(errno);

  // Three hundred readers come while a caller sends a message, line by line, as fast
  // as the station takes them in (when it publishes, every 100 ms at most).
  std::vector<int> readers;
  const auto comeIn = [&](int n) {
    for (int tries = 0, got = 0; got < n && tries < 4 * n && readers.size() < 300; ++tries)
      if (const int fd = connectReader(socketPath); fd >= 0) {
        readers.push_back(fd);
        ++got;
      }
  };
  std::string first;
  st.sendSerial(".WRITE FIRST\r\n");
  for (int line = 1; line <= 400 && readers.size() < 300; ++line) {
    const std::string text = "Line " + std::to_string(line) + " of the message, whole\r\n";
    first += text;
    st.sendSerial(text);
    comeIn(10);
    st.drainFor(std::chrono::milliseconds(30));
  }
  st.sendSerial(".END\r\n");
  ASSERT_TRUE(st.awaitSerial("== Message FIRST has been saved to disk\r", kReplyTimeout))
      << st.report();
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(st.readFile("FIRST"), first);
  EXPECT_EQ(readers.size(), 300u);

  // With every one of them still connected, the next message opens and is stored whole.
  const std::string message = "After the flood\r\nthe second message\r\n";
  st.sendSerial(".WRITE FLOOD\r\n" + message + ".END\r\n");
  ASSERT_TRUE(st.awaitSerial("== Message FLOOD has been saved to disk\r", kReplyTimeout))
      << st.report();
  ASSERT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
  EXPECT_EQ(st.readFile("FLOOD"), message);

  // A few readers were served; every other one saw its connection end.
  int served = 0;
  int ended = 0;
  for (const int fd : readers) {
    pollfd p{fd, POLLIN, 0};
    char buffer[65536];
    if (poll(&p, 1, 0) > 0) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) ++served;
      if (n == 0) ++ended;
    }
    close(fd);
  }
  EXPECT_GE(served, 1);
  EXPECT_LE(served, 4);
  EXPECT_EQ(served + ended, 300) << served << " served, " << ended << " ended";
  const std::string log = st.readFile("vok232.log").value_or("");
  const std::string notice =
      "Z publish socket " + socketPath +
      ": no descriptors to spare for another reader; further readers are refused\n";
  const std::size_t at = log.find(notice);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("further readers are refused", at + notice.size()), std::string::npos) << log;
  EXPECT_NE(log.find("Z written FLOOD: " + std::to_string(message.size()) + " bytes\n"),
            std::string::npos)
      << log;

  // And the station goes on as ever.
  st.sendSerial(".BYE\r\n");
  ASSERT_TRUE(st.awaitConsole("Waiting For Logon...", kReplyTimeout)) << st.report();
  st.typeKeys("\x05");
  ASSERT_TRUE(st.awaitExit()) << st.report();
  EXPECT_TRUE(st.stationExit().exited && st.stationExit().status == 0) << st.report();
}

TEST(StationPublish, ASecondStationLeavesALiveStationsSocketAlone) {
  StationRun first;
  first.writeConfig();
  const std::string socketPath = first.dir() + "/station.sock";
  first.setArguments({"--publish=" + socketPath});
  ASSERT_NO_FATAL_FAILURE(startToIdle(first));

  StationRun second;
  second.writeConfig();
  second.setArguments({"--publish=" + socketPath});
  ASSERT_TRUE(second.start(VOK_BINARY, false)) << second.report();
  ASSERT_TRUE(second.awaitExit()) << second.report();
  EXPECT_TRUE(second.stationExit().exited && second.stationExit().status == 2) << second.report();
  EXPECT_TRUE(second.awaitConsole("vok232: publish socket " + socketPath +
                                  ": another program is publishing there"))
      << second.report();

  // The first station's readers still reach it.
  const int fd = connectReader(socketPath);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  first.drainFor(std::chrono::milliseconds(150));
  first.typeKeys("\x01");
  const std::vector<nlohmann::json> got = readUntil(fd, "log", "logon local", first);
  close(fd);
  ASSERT_FALSE(got.empty()) << first.report();
  EXPECT_EQ(got.front().value("type", ""), "hello");
}

}  // namespace
}  // namespace vok::test
