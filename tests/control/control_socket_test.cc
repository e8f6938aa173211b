// SPDX-License-Identifier: GPL-3.0-or-later
// The station's control socket and its client library, on real sockets: a request and
// its answer, the answers the socket gives itself, its limits (clients, idle clients,
// other users), what becomes of the request of a client that has gone, and what the
// client library says when there is no station to answer.
#include "control/control_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client/control_client.h"
#include "platform/posix/fd_reserve.h"
#include "support/harness_io.h"
#include "support/scripted_control.h"

namespace vok::test {
namespace {

using std::chrono::milliseconds;

// A raw client: a connection that sends what it is told, when it is told.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect " + path);
  }
  ~RawClient() { closeFd(fd_); }
  void send(const std::string& packet) {
    if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) fail("send");
  }
  // The next packet within `timeout`; "(closed)" at the end, "(nothing)" when none came.
  std::string receive(milliseconds timeout = milliseconds(2000)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return "(nothing)";
    char buffer[1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "(closed)";
  }
  void close() { closeFd(fd_); }

 private:
  int fd_ = -1;
};

class ControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeScratchDir("vok-control"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_ + "/control.sock"; }
  std::string dir_;
};

// Waits until `done` holds, for at most two seconds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
  return done();
}

TEST_F(ControlSocketTest, ARequestIsTakenWithWhoAskedAndAnswered) {
  ScriptedControl station(path(), [](const ControlRequest& r) {
    return r.verb == ControlVerb::Status ? "ok state=idle air=on" : "refused no page is waiting";
  });
  EXPECT_EQ(client::request(path(), "status", "", "vok232ctl"), "ok state=idle air=on");
  EXPECT_EQ(client::request(path(), "answer", "", "web 192.0.2.7"), "refused no page is waiting");
  const auto taken = station.taken();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].via, "vok232ctl");
  EXPECT_EQ(taken[1].verb, ControlVerb::Answer);
  EXPECT_EQ(taken[1].peer,
            "uid " + std::to_string(::geteuid()) + " pid " + std::to_string(::getpid()));
  // The socket is the owner's alone.
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ControlSocketTest, MalformedRequestsAreAnsweredByTheSocketAndNeverReachTheStation) {
  ScriptedControl station(path(), [](const ControlRequest&) { return "ok"; });
  RawClient client(path());
  client.send("reboot");
  EXPECT_EQ(client.receive(), "error unknown request \"reboot\"");
  client.send(std::string(600, 'x'));  // the socket reads its whole length, not 512 of it
  EXPECT_EQ(client.receive(), "error the request is longer than 512 bytes");
  client.send("status\nvia test");  // the same client goes on
  EXPECT_EQ(client.receive(), "ok");
  EXPECT_EQ(station.taken().size(), 1u);
}

TEST_F(ControlSocketTest, MoreClientsThanTheLimitAreRefusedAndIdleOnesDropped) {
  // Idle ones are kept 2 s: long enough for the refusals below on a slow machine.
  ScriptedControl station(
      path(), [](const ControlRequest&) { return "ok"; }, 2);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (std::size_t i = 0; i < kMaxControlClients; ++i)
    idle.push_back(std::make_unique<RawClient>(path()));
  ASSERT_TRUE(eventually([&] { return station.clients() == kMaxControlClients; }));
  for (int i = 0; i < 2; ++i) {
    RawClient extra(path());
    EXPECT_EQ(extra.receive(), "refused the station takes 4 control clients at once; try again");
    EXPECT_EQ(extra.receive(), "(closed)");
  }
  // Said once, however many were refused.
  ASSERT_TRUE(eventually([&] { return !station.notices().empty(); }));
  EXPECT_EQ(station.notices(),
            std::vector<std::string>{
                "control: a client refused, 4 are connected (said once until there is room)"});
  // Clients that send nothing go after the idle time, and new ones are taken again.
  EXPECT_EQ(idle[0]->receive(milliseconds(6000)), "(closed)");
  EXPECT_TRUE(eventually([&] { return station.clients() == 0; }));
  EXPECT_EQ(client::request(path(), "status"), "ok");
}

// However many clients come, the station keeps the descriptors it needs for its own
// files: a client past them is closed unanswered, and that is said once.
TEST_F(ControlSocketTest, ClientsLeaveTheStationItsOwnDescriptors) {
  ScriptedControl station(path(), [](const ControlRequest&) { return "ok"; });
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Room for two clients beside the reserve: each takes two descriptors here, its own
  // and the station's end.
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(openDescriptors() + kOwnDescriptors + 4);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    RawClient first(path());
    RawClient second(path());
    ASSERT_TRUE(eventually([&] { return station.clients() == 2; }));
    RawClient third(path());
    EXPECT_EQ(third.receive(), "(closed)");
    first.send("status");
    EXPECT_EQ(first.receive(), "ok");  // the two taken are served
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(eventually([&] { return !station.notices().empty(); }));
  EXPECT_EQ(station.notices(),
            std::vector<std::string>{"control: a client refused, no descriptors to spare for "
                                     "another (said once until there is room)"});
}

TEST_F(ControlSocketTest, TheRequestOfAClientThatHasGoneIsNeverCarriedOut) {
  ControlSocket socket(path());
  {
    RawClient client(path());
    pollfd p{socket.pollFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    socket.onReadable();  // the new client
    client.send("off-air");
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    socket.onReadable();  // its request, queued
    EXPECT_EQ(socket.clients(), 1u);
  }  // the client gives up before the station takes the request
  EXPECT_EQ(socket.take(), std::nullopt);
  EXPECT_EQ(socket.clients(), 0u);
}

TEST_F(ControlSocketTest, AClientWaitingForItsAnswerIsNotReadAgain) {
  ControlSocket socket(path());
  RawClient client(path());
  pollfd p{socket.pollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  socket.onReadable();
  client.send("status");
  client.send("identify");
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  socket.onReadable();
  // Its second packet waits in the socket, and the station's waits do not wake for it.
  EXPECT_EQ(::poll(&p, 1, 50), 0);
  auto first = socket.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->verb, ControlVerb::Status);
  EXPECT_EQ(socket.take(), std::nullopt);
  socket.answer("ok state=idle air=on");
  EXPECT_EQ(client.receive(), "ok state=idle air=on");
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  socket.onReadable();
  auto second = socket.take();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->verb, ControlVerb::Identify);
}

TEST_F(ControlSocketTest, ASecondStationCannotTakeTheSocketOfARunningOne) {
  ScriptedControl first(path(), [](const ControlRequest&) { return "ok"; });
  try {
    ControlSocket second(path());
    ADD_FAILURE() << "a second socket took the path of a listening one";
  } catch (const ControlSocketError& e) {
    EXPECT_EQ(std::string(e.what()),
              "control socket " + path() + ": another station listens there");
  }
  EXPECT_EQ(client::request(path(), "status"), "ok");  // the first still has it
}

TEST_F(ControlSocketTest, ALeftOverSocketIsReplacedButNoOtherFile) {
  {
    // A socket bound and never removed, as a station that was killed leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  try {
    client::request(path(), "status");
    ADD_FAILURE() << "a request reached a socket nobody listens on";
  } catch (const client::ControlError& e) {
    EXPECT_EQ(std::string(e.what()),
              "no station listens at " + path() + " (the station is not running)");
  }
  {
    ScriptedControl station(path(), [](const ControlRequest&) { return "ok"; });
    EXPECT_EQ(client::request(path(), "on-air"), "ok");
  }
  EXPECT_FALSE(std::filesystem::exists(path())) << "removed when the station ends";
  std::ofstream(path()) << "not a socket";
  try {
    ControlSocket socket(path());
    ADD_FAILURE() << "a plain file was replaced";
  } catch (const ControlSocketError& e) {
    EXPECT_EQ(std::string(e.what()),
              "control socket " + path() + ": a file that is not a socket is there");
  }
  EXPECT_EQ(slurp(path()), "not a socket");
}

TEST_F(ControlSocketTest, TheClientSaysWhenThereIsNoStationOrNoAnswer) {
  try {
    client::request(path(), "status");
    ADD_FAILURE() << "no error without a socket";
  } catch (const client::ControlError& e) {
    EXPECT_EQ(std::string(e.what()), "no control socket at " + path() +
                                         " (is the station running, with its control setting?)");
  }
  ControlSocket neverTaken(path());  // listens, but nothing takes its requests
  const auto start = std::chrono::steady_clock::now();
  try {
    client::request(path(), "status", "", "", milliseconds(300));
    ADD_FAILURE() << "no error without an answer";
  } catch (const client::ControlError& e) {
    EXPECT_EQ(std::string(e.what()), "the station at " + path() + " did not answer within 300 ms");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
}

// Another user cannot reach the socket through its mode, and one that could (the mode
// opened up by hand) is still closed unanswered by the check of its credentials.
TEST_F(ControlSocketTest, AnotherUsersClientIsNotTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  ScriptedControl station(path(), [](const ControlRequest&) { return "ok"; });
  ::chmod(dir_.c_str(), 0755);
  auto asNobody = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(9);
      try {
        client::request(path(), "off-air", "", "", milliseconds(2000));
        _exit(0);
      } catch (const client::ControlError& e) {
        const std::string what = e.what();
        _exit(what.find("permission denied") != std::string::npos ? 1
              // closed before the request went, or after: unanswered either way
              : what.find("closed the connection") != std::string::npos ? 2
                                                                        : 3);
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(asNobody(), 1);  // the mode: 0600
  ::chmod(path().c_str(), 0666);
  EXPECT_EQ(asNobody(), 2);  // the credentials
  EXPECT_TRUE(station.taken().empty());
  ASSERT_TRUE(eventually([&] { return !station.notices().empty(); }));
  EXPECT_EQ(station.notices()[0].rfind("control: a client of uid 65534 pid ", 0), 0u)
      << station.notices()[0];
}

}  // namespace
}  // namespace vok::test
