// SPDX-License-Identifier: GPL-3.0-or-later
// The page command's runner on POSIX: detached, with its environment, cut off at its
// time limit, and leaving nothing of the station's to the command nor anything of the
// command's to the station.
#include "platform/posix/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/harness_io.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class PosixCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::makeScratchDir("vok-commands"); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The file's text once the command has written it and renamed it into place.
  std::string awaitFile(const std::string& name, milliseconds patience = milliseconds(5000)) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      std::ifstream in(path(name));
      if (in) return std::string(std::istreambuf_iterator<char>(in), {});
      std::this_thread::sleep_for(milliseconds(10));
    }
    return "(no " + name + ")";
  }

  // A shell line that writes `what` to `name` whole: to a scratch file, then renamed.
  std::string writes(const std::string& what, const std::string& name) const {
    return what + " > " + path(name + ".part") + " && mv " + path(name + ".part") + " " +
           path(name);
  }

  // Starts the command and checks start() came back at once with nothing to report.
  void startNow(PosixCommands& commands, const std::string& line,
                const CommandEnvironment& environment = {}) {
    const auto before = Clock::now();
    EXPECT_EQ(commands.start(line, environment), "");
    EXPECT_LT(Clock::now() - before, milliseconds(500)) << line;
    // No child of the station's is left to reap or to signal it.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  fs::path dir_;
};

TEST_F(PosixCommandsTest, RunsWithTheStationsVariablesAdded) {
  PosixCommands commands;
  ::setenv("VOK232_SYSOP", "someone else", 1);  // the station's own value gives way
  startNow(
      commands,
      writes(
          R"(printf '%s|%s|%s|%s' "$VOK232_CALLSIGN" "$VOK232_SYSOP" "$VOK232_LOGON_TIME" "$HOME")",
          "env"),
      {{"VOK232_CALLSIGN", "W1AW"}, {"VOK232_SYSOP", "Hiram"}, {"VOK232_LOGON_TIME", "20:14:03"}});
  ::unsetenv("VOK232_SYSOP");
  const char* home = ::getenv("HOME");
  EXPECT_EQ(awaitFile("env"), std::string("W1AW|Hiram|20:14:03|") + (home ? home : ""));
}

TEST_F(PosixCommandsTest, GetsNoneOfTheStationsDescriptorsOrIgnoredSignals) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[1], 100), 100);  // a device of the station's, say
  ::signal(SIGPIPE, SIG_IGN);           // as the station keeps it
  PosixCommands commands;
  startNow(commands,
           writes("ls /proc/self/fd | tr '\\n' ' '; grep SigIgn /proc/self/status", "seen"));
  const std::string seen = awaitFile("seen");
  EXPECT_EQ(seen.find(" 100 "), std::string::npos) << seen;
  EXPECT_NE(seen.find("SigIgn:\t0000000000000000"), std::string::npos) << seen;
  ::close(100);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A failing command, a missing one and one that runs on: start() reports nothing and
// returns at once every time; the one that runs on is stopped at the limit, with what
// it started.
TEST_F(PosixCommandsTest, FailuresAreTheCommandsOwnAndTheLimitEndsItsProcessGroup) {
  PosixCommands commands(milliseconds(300));
  startNow(commands, "exit 3");
  startNow(commands, "/nonexistent/notify-sysop --now");
  startNow(commands, "sleep 600 & echo $! > " + path("pid.part") + " && mv " + path("pid.part") +
                         " " + path("pid") + "; wait");
  const pid_t sleeper = std::stoi(awaitFile("pid"));
  // Ended within the limit and its grace: gone, or a zombie waiting for init.
  const auto deadline = Clock::now() + milliseconds(5000);
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, name, state;
    ended = !(stat >> pid >> name >> state) || state == "Z";
    if (!ended) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(ended) << "the command's sleep " << sleeper << " outlived the limit";
}

}  // namespace
}  // namespace vok
