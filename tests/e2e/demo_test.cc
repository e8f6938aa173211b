// SPDX-License-Identifier: GPL-3.0-or-later
// The demo script (scripts/run-station) as a user runs it: a second start while one
// demo runs, in the same directory or on the same port, ends with a plain reason and
// leaves the running demo as it was; the station's screen written to a file is plain
// text; on a terminal, the instructions print as lines whatever the terminal was left in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/control_client.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One run of the script in its own process group, stdin empty (no keyboard: the station
// goes past its title screen by itself), stdout and stderr to a file.
class Demo {
 public:
  Demo(const fs::path& dir, int port, const fs::path& log) : log_(log) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      setenv("VOK232_DEMO", dir.c_str(), 1);
      setenv("VOK232_AIR_PORT", std::to_string(port).c_str(), 1);
      setenv("VOK232_BIN", fs::path(VOK_BINARY).parent_path().c_str(), 1);
      const std::string script = std::string(VOK_SOURCE_DIR) + "/scripts/run-station";
      execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
  }

  ~Demo() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status once the script has ended within `patience`, or -1.
  int exitWithin(seconds patience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }

  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Waits until the script's output holds `text`.
  bool printed(const std::string& text, seconds patience = seconds(20)) const {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      if (slurp(log_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

  std::string output() const { return slurp(log_); }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

// What a second start could spoil: each entry's kind and link target, and each regular
// file's size and modification time (the running stand-in's log only grows, so it is
// checked apart).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string what;
    if (S_ISLNK(st.st_mode)) {
      what = "link to " + fs::read_symlink(e.path()).string();
    } else if (name != "standin.log") {
      what = "file of " + std::to_string(st.st_size) + " bytes, modified " +
             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    entries[name] = what;
  }
  return entries;
}

class DemoScript : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = makeScratchDir("vok-demo");
    fs::create_directories(scratch_ / "demo");
    fs::create_directories(scratch_ / "other");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  fs::path scratch_;
};

TEST_F(DemoScript, SecondStartSaysOneRunsAndTouchesNothingOfIt) {
  const fs::path dir = scratch_ / "demo";
  const int port = freePort();
  Demo first(dir, port, scratch_ / "first.out");
  ASSERT_TRUE(first.printed("Waiting For Logon...")) << first.output();
  const auto before = snapshot(dir);
  const std::string logBefore = slurp(dir / "standin.log");
  ASSERT_EQ(before.count("controller"), 1u) << first.output();

  struct Case {
    std::string name;
    fs::path dir;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"same directory", dir, "A demo is already running in " + dir.string()},
      {"another directory, the same port", scratch_ / "other",
       "127.0.0.1:" + std::to_string(port) + " is in use"},
  };
  for (const Case& c : cases) {
    Demo second(c.dir, port, scratch_ / "second.out");
    EXPECT_EQ(second.exitWithin(seconds(20)), 1) << c.name << "\n" << second.output();
    EXPECT_NE(second.output().find(c.says), std::string::npos) << c.name << "\n" << second.output();
    EXPECT_EQ(snapshot(dir), before) << c.name;
    EXPECT_TRUE(slurp(dir / "standin.log").starts_with(logBefore)) << c.name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch_ / "other" / "controller")));

  // The station's screen went to a file: plain lines, no clear-screen escapes.
  const std::string screen = first.output();
  EXPECT_NE(screen.find("\nWaiting For Logon...\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;

  // The first demo goes on: its station runs and its air answers a remote.
  EXPECT_TRUE(first.running()) << first.output();
  EXPECT_EQ(first.output().find("is not there"), std::string::npos) << first.output();
  const int remote = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(remote, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pollfd p{remote, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char note[256];
  const ssize_t n = read(remote, note, sizeof note);
  close(remote);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(note, static_cast<std::size_t>(n)).starts_with("[air: "));
  // And its station takes the SysOp's requests on the control socket the demo gave it.
  EXPECT_EQ(
      client::replyFields(client::request((dir / "control.sock").string(), "status")).at("air"),
      "on");
  EXPECT_NE(first.output().find("vok232ctl --socket=" + (dir / "control.sock").string()),
            std::string::npos)
      << first.output();
}

TEST(DemoScriptHelp, SaysWhatItDoesAndEndsWithZero) {
  const std::string script = std::string(VOK_SOURCE_DIR) + "/scripts/run-station";
  FILE* out = ::popen(("/bin/bash '" + script + "' --help").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) said.append(buffer, n);
  const int status = ::pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* text : {"scripts/run-station --audio", "VOK232_SPEED=N", "VOK232_BIN=DIR"})
    EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
  EXPECT_EQ(said.find("set -euo"), std::string::npos) << said;
  EXPECT_EQ(said.rfind("Builds the station", 0), 0u) << "the licence line is not help:\n" << said;
}

// A terminal left without output processing (by a program that ended without putting it
// back): the script's instructions still print as lines, not as a staircase of line
// feeds without carriage returns.
TEST_F(DemoScript, InstructionsPrintAsLinesOnATerminalLeftRaw) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  const int port = freePort();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    setenv("VOK232_DEMO", (scratch_ / "demo").c_str(), 1);
    setenv("VOK232_AIR_PORT", std::to_string(port).c_str(), 1);
    setenv("VOK232_WEB_PORT", std::to_string(freePort()).c_str(), 1);
    setenv("VOK232_BIN", fs::path(VOK_BINARY).parent_path().c_str(), 1);
    const std::string script = std::string(VOK_SOURCE_DIR) + "/scripts/run-station";
    execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string out;
  const auto deadline = Clock::now() + seconds(30);
  while (out.find("Press Enter to start") == std::string::npos && Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(master);
  ASSERT_NE(out.find("Press Enter to start"), std::string::npos) << out;
  ASSERT_NE(out.find("nc -C 127.0.0.1 " + std::to_string(port)), std::string::npos) << out;
  for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && out[at - 1] == '\r') << "a line feed alone at " << at << " of\n" << out;
}

}  // namespace
}  // namespace vok::test
