// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in binary end to end: its pseudo-terminal opened as the station opens its
// port, and its air reached by a TCP client as a remote station reaches it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "controller/pty.h"

namespace vok::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const milliseconds kPatience(5000);  // for what must arrive; never reached when it works

// Reads fd into buffer until it holds `wanted` or the patience runs out. Returns and
// removes everything up to and including `wanted` (or all there is on time-out).
std::string readUntil(int fd, std::string& buffer, const std::string& wanted,
                      milliseconds patience = kPatience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (const auto at = buffer.find(wanted); at != std::string::npos) {
      std::string got = buffer.substr(0, at + wanted.size());
      buffer.erase(0, at + wanted.size());
      return got;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::string got;
  got.swap(buffer);
  return got;
}

// Everything that arrives on fd within `span`.
std::string readFor(int fd, milliseconds span) {
  std::string buffer;
  readUntil(fd, buffer, std::string(1, '\0') + "never", span);
  return buffer;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << "write failed";
    done += static_cast<std::size_t>(n);
  }
}

// The stand-in running with its output on pipes.
class StandinProcess {
 public:
  explicit StandinProcess(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      std::string path = VOK_STANDIN;
      argv.push_back(path.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~StandinProcess() {
    if (pid_ > 0) stop();
    close(out_);
    close(err_);
  }

  // The value of the stdout line "name: value".
  std::string line(const std::string& name) {
    readUntil(out_, outBuffer_, name + ": ");
    std::string value = readUntil(out_, outBuffer_, "\n");
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // Waits for a trace line of --verbose holding `text`.
  bool traced(const std::string& text) {
    return readUntil(err_, errBuffer_, text).find(text) != std::string::npos;
  }

  // SIGTERM and the exit status (or -1 when it did not exit normally).
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits for a trace line of --verbose holding `text` and returns that whole line
  // (without its line end).
  std::string tracedLine(const std::string& text) {
    std::string upTo = readUntil(err_, errBuffer_, text);
    std::string rest = readUntil(err_, errBuffer_, "\n");
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    const std::size_t start = upTo.rfind('\n');
    return upTo.substr(start == std::string::npos ? 0 : start + 1) + rest;
  }

  int err() const { return err_; }
  int out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
};

// The port as the station opens it: read-write, no controlling terminal, raw.
int openPort(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  tcgetattr(fd, &t);
  controller::makeRaw(t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

int connectAir(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A stand-in with the station's port open and one remote station on the air.
class StandinLine : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args) {
    args.insert(args.end(), {"--air-port", "0", "--verbose"});
    standin_ = std::make_unique<StandinProcess>(args);
    serialPath_ = standin_->line("serial");
    air_ = standin_->line("air");
    ASSERT_EQ(air_.rfind("127.0.0.1:", 0), 0u) << air_;
    port_ = openPort(serialPath_);
    ASSERT_GE(port_, 0) << serialPath_;
    remote_ = connectAir(air_);
    ASSERT_GE(remote_, 0) << air_;
    ASSERT_TRUE(standin_->traced("a remote station is on the air"));
  }

  void TearDown() override {
    if (remote_ >= 0) close(remote_);
    if (port_ >= 0) close(port_);
  }

  // What reached the remote from here to a marker sent in a transmission of its own.
  std::string airUntilMarker() {
    writeAll(port_, "x\r=END=\x04\r");
    std::string got = readUntil(remote_, remoteBuffer_, "=END=");
    EXPECT_TRUE(got.ends_with("=END=")) << got;
    return got.substr(0, got.size() - std::min<std::size_t>(got.size(), 5));
  }

  std::unique_ptr<StandinProcess> standin_;
  std::string serialPath_;
  std::string air_;  // 127.0.0.1:PORT
  int port_ = -1;
  int remote_ = -1;
  std::string remoteBuffer_;
  std::string portBuffer_;
};

TEST_F(StandinLine, OnlyTheTextOfATransmissionReachesTheAir) {
  start({"--rate", "0", "--raw-air"});
  struct Case {
    std::string written;
    std::string onAir;
  };
  const std::vector<Case> cases = {
      {"ECHO OFF\rEAS OFF\r", ""},
      {"x\r\r::: De K1A VOK :::\rHello\r\x04\r", "\r::: De K1A VOK :::\rHello\r"},
      {"x\rab\x13"
       "cd\x11"
       "e\x04\r",
       "abcde"},
      {"x\rx\r\x04\r", "x\r"},
      {"De K1A VOK: Next?\r\x04\r", ""},
  };
  for (const Case& c : cases) {
    writeAll(port_, c.written);
    EXPECT_EQ(airUntilMarker(), c.onAir) << c.written;
  }
}

TEST_F(StandinLine, RemoteReachesTheStationOnlyWhileItReceives) {
  start({"--rate", "0"});
  writeAll(remote_, "VOKABC\r\nBARE\n");
  EXPECT_EQ(readUntil(port_, portBuffer_, "BARE\n"), "VOKABC\r\nBARE\n");

  writeAll(port_, "x\r");
  ASSERT_TRUE(standin_->traced("key-up"));
  writeAll(remote_, "LOST");
  ASSERT_TRUE(standin_->traced("4 bytes lost"));
  writeAll(port_, "\x04\r");
  ASSERT_TRUE(standin_->traced("key-down"));

  // The station closing and reopening its port loses neither the line nor the air.
  close(port_);
  port_ = openPort(serialPath_);
  ASSERT_GE(port_, 0);
  writeAll(remote_, "AFTER\r");
  EXPECT_EQ(readUntil(port_, portBuffer_, "AFTER\r"), "AFTER\r");
}

TEST_F(StandinLine, PauseStopsDeliveryAndRestartLosesNothing) {
  start({"--rate", "0"});
  writeAll(port_, "\x13");
  ASSERT_TRUE(standin_->traced("pause"));
  writeAll(remote_, "HELD LINE\r");
  ASSERT_TRUE(standin_->traced("10 bytes in"));
  EXPECT_EQ(readFor(port_, milliseconds(300)), "");
  writeAll(port_, "\x11");
  EXPECT_EQ(readUntil(port_, portBuffer_, "LINE\r"), "HELD LINE\r");
}

TEST_F(StandinLine, BaudotFoldsTheAirBothWays) {
  start({"--rate", "0", "--baudot", "--raw-air"});
  writeAll(port_, "x\rDe k1a VOK: Next? [50%]\r\x04\r");
  EXPECT_EQ(airUntilMarker(), "DE K1A VOK: NEXT? 50\r");
  writeAll(remote_, ".read {demo}\n");
  EXPECT_EQ(readUntil(port_, portBuffer_, "\n"), ".READ DEMO\n");
}

TEST_F(StandinLine, RateLimitsWhatReachesTheStation) {
  start({"--rate", "20"});
  const auto sent = Clock::now();
  writeAll(remote_, std::string(100, 'R'));
  const std::string first = readUntil(port_, portBuffer_, "R");
  ASSERT_EQ(first, "R");
  const std::string more = readFor(port_, milliseconds(500));
  const double elapsed = std::chrono::duration<double>(Clock::now() - sent).count();
  // 20 a second can never run ahead of the clock; a slow machine only delivers fewer.
  EXPECT_LE(1 + portBuffer_.size() + more.size(), 20 * elapsed + 2);
  EXPECT_LT(1 + portBuffer_.size() + more.size(), 100u);
}

TEST_F(StandinLine, SecondRemoteIsTurnedAwayAndTheFirstStaysOn) {
  start({"--rate", "0", "--raw-air"});
  const int second = connectAir(air_);
  ASSERT_GE(second, 0);
  std::string buffer;
  const std::string note = readUntil(second, buffer, "\n");
  close(second);
  EXPECT_NE(note.find("busy"), std::string::npos) << note;
  writeAll(port_, "x\rstill on\r\x04\r");
  EXPECT_EQ(airUntilMarker(), "still on\r");
}

// A remote that hangs up and calls again at once finds the air free, however quickly
// (its hang-up not yet read); at the stand-in's end the remote is told, then the air
// closes in order (an end of file, not a reset).
TEST_F(StandinLine, AnImmediateReconnectIsTakenAndTheEndClosesTheAirInOrder) {
  start({"--rate", "0"});
  for (int i = 0; i < 20; ++i) {
    writeAll(remote_, "BYE\r");
    close(remote_);
    remote_ = connectAir(air_);
    ASSERT_GE(remote_, 0);
    remoteBuffer_.clear();
    const std::string greeting = readUntil(remote_, remoteBuffer_, "\n");
    ASSERT_EQ(greeting, "[air: the station listens - your turn to send]\r\n") << i;
  }
  writeAll(remote_, "UNREAD TEXT\r");
  EXPECT_EQ(standin_->stop(), 0);
  std::string rest;
  char buffer[4096];
  ssize_t n;
  while ((n = read(remote_, buffer, sizeof buffer)) > 0) rest.append(buffer, n);
  EXPECT_EQ(n, 0) << std::strerror(errno);  // an end of file, not a reset
  EXPECT_NE(rest.find("[air: the stand-in has stopped and the air with it - end nc now (Ctrl-C)]"),
            std::string::npos)
      << rest;
}

// Without --raw-air the remote is a person at a terminal: each CR the station sends
// comes with an LF, and the air says when it is the remote's turn and when text was lost.
TEST_F(StandinLine, TerminalRemoteReadsLinesAndIsToldWhenToSend) {
  start({"--rate", "0"});
  const std::string goAhead = "[air: the station listens - your turn to send]\r\n";
  const std::string lost =
      "[air: the station is transmitting - what you sent was lost; send it again after your "
      "turn comes]\r\n";
  EXPECT_EQ(readUntil(remote_, remoteBuffer_, goAhead), goAhead);  // said on connecting

  writeAll(port_, "x\r\r::: De K1A VOK :::\rHello\r\n\x04\r");
  EXPECT_EQ(readUntil(remote_, remoteBuffer_, goAhead),
            "\r\n::: De K1A VOK :::\r\nHello\r\n" + goAhead);

  // Twice lost in one transmission, told once; told again in the next one.
  writeAll(port_, "x\rList");
  ASSERT_TRUE(standin_->traced("key-up"));
  writeAll(remote_, ".DIR\r\n");
  ASSERT_TRUE(standin_->traced("6 bytes lost"));
  writeAll(remote_, ".DIR\r\n");
  ASSERT_TRUE(standin_->traced("6 bytes lost"));
  writeAll(port_, "ing\r\x04\r");
  EXPECT_EQ(readUntil(remote_, remoteBuffer_, goAhead), "List\r\n" + lost + "ing\r\n" + goAhead);
  writeAll(port_, "x\r");
  ASSERT_TRUE(standin_->traced("key-up"));
  writeAll(remote_, ".DIR\r\n");
  ASSERT_TRUE(standin_->traced("6 bytes lost"));
  writeAll(port_, "\x04\r");
  EXPECT_EQ(readUntil(remote_, remoteBuffer_, goAhead), lost + goAhead);

  // What the station receives is what the remote sent, unchanged.
  writeAll(remote_, ".DIR\r\n");
  EXPECT_EQ(readUntil(port_, portBuffer_, "\n"), ".DIR\r\n");
}

TEST_F(StandinLine, VerboseLinesCarryTheTime) {
  start({"--rate", "0"});
  writeAll(port_, "x\r");
  const std::string line = standin_->tracedLine("key-up: transmitting");
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(standin ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}: key-up: transmitting)")))
      << line;
}

TEST(Standin, LinkNamesTheLineAndGoesAtSigterm) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("standin_link_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / "pk232";
  std::filesystem::create_symlink("/nonexistent/older", link);  // an older link is replaced
  {
    StandinProcess standin({"--link", link.string(), "--air-port", "0"});
    const std::string serial = standin.line("serial");
    EXPECT_EQ(standin.line("link"), link.string());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), serial);
    const int port = openPort(link.string());
    EXPECT_GE(port, 0);
    close(port);
    EXPECT_EQ(standin.stop(), 0);
  }
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));

  // A file in the link's place is not the stand-in's to replace.
  std::ofstream(link) << "keep me\n";
  StandinProcess refused({"--link", link.string(), "--air-port", "0"});
  EXPECT_EQ(refused.wait(), 1);
  std::string why;
  EXPECT_NE(readUntil(refused.err(), why, "not a symbolic link").find("not a symbolic link"),
            std::string::npos);
  std::ifstream kept(link);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  std::filesystem::remove_all(dir);
}

// A second stand-in started on the first one's link or port (a second demo) ends with a
// plain reason and leaves the first one's link, port and line as they were.
TEST(Standin, SecondStandinLeavesTheFirstsLinkAndPortAlone) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("standin_second_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / "controller";
  StandinProcess first({"--link", link.string(), "--air-port", "0", "--verbose"});
  const std::string serial = first.line("serial");
  ASSERT_EQ(first.line("link"), link.string());
  const std::string air = first.line("air");
  const std::string port = air.substr(air.find(':') + 1);

  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"--link", link.string(), "--air-port", port}, "127.0.0.1:" + port + " is in use"},
      {{"--link", link.string(), "--air-port", "0"}, "will not replace the link"},
  };
  for (const Case& c : cases) {
    StandinProcess second(c.args);
    EXPECT_EQ(second.wait(), 1) << c.reason;
    std::string why;
    EXPECT_NE(readUntil(second.err(), why, c.reason).find(c.reason), std::string::npos) << why;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), serial) << c.reason;
  }

  // The first one's station and remote still meet.
  const int station = openPort(link.string());
  ASSERT_GE(station, 0);
  const int remote = connectAir(air);
  ASSERT_GE(remote, 0);
  ASSERT_TRUE(first.traced("a remote station is on the air"));
  writeAll(station, "x\rstill on\r\x04\r");
  std::string heard;
  EXPECT_NE(readUntil(remote, heard, "still on").find("still on"), std::string::npos) << heard;
  close(remote);
  close(station);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::filesystem::remove_all(dir);
}

TEST(Standin, VersionIsPrinted) {
  StandinProcess standin({"--version"});
  std::string text;
  const std::string got = readUntil(standin.out(), text, "\n");
  EXPECT_EQ(standin.wait(), 0);
  EXPECT_TRUE(std::regex_match(got, std::regex("vok232-standin [0-9]+[a-z]*\n"))) << got;
}

}  // namespace
}  // namespace vok::test
