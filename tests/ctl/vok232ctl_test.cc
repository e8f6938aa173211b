// SPDX-License-Identifier: GPL-3.0-or-later
// vok232ctl, the real binary, against a control socket answered by a script: the reply
// printed and its exit status, the socket found from the station directory, and what it
// says when there is no station or the command line is wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness_io.h"
#include "support/scripted_control.h"

namespace vok::test {
namespace {

// Runs the built program as a child process and checks its exit status and what it printed on each
// stream. The fixture gives each test a scratch directory, which the test fills with sockets,
// settings files or station folders. ctl() then blocks until the child has ended, so a scripted
// station has to be in place before the call.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vok232ctl with `args` in `dir` and waits for it.
Ran ctl(const std::vector<std::string>& args, const std::string& dir) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) fail("pipe");
  std::vector<std::string> words = {VOK_CTL};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so words must not change before execv has used
  // them. execv finds the end of the list by the null.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, as a plain exit would run the test process's own exit
    // handlers and flush its copied buffers a second time. 126 and 127 lie apart from the 0, 1 and
    // 2 the tests expect. The directory changes before execv, so a relative VOK_CTL would be
    // looked up from dir.
    if (::chdir(dir.c_str()) != 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran ran;
  char buffer[4096];
  // A stream ends only when no write end is open any more. Without the parent closing its own
  // copies first, this loop would wait for ever.
  for (int fd : {out[0], err[0]}) {
    std::string& into = fd == out[0] ? ran.out : ran.err;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      into.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal becomes -1, which no test expects.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class Vok232ctlTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeScratchDir("vok-ctl"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Vok232ctlTest, PrintsTheReplyAndExitsWithItsKind) {
  const std::string sock = dir_ + "/control.sock";
  // The first word of the reply decides the exit status: ok gives 0, refused 1, error 2. The chat
  // reply returns the received text, which shows separate arguments joined by single spaces.
  ScriptedControl station(sock, [](const ControlRequest& r) -> std::string {
    switch (r.verb) {
      case ControlVerb::Status:
        return "ok state=idle air=on";
      case ControlVerb::Chat:
        return "refused not in a chat (" + r.text + ")";
      default:
        return "error not taken here";
    }
  });
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {{"--socket=" + sock, "status"}, 0, "ok state=idle air=on\n"},
      {{"--socket", sock, "chat", "Good", "evening,", "OM"},
       1,
       "refused not in a chat (Good evening, OM)\n"},
      {{"--socket", sock, "chat", "--", "-.-", "OM"}, 1, "refused not in a chat (-.- OM)\n"},
      {{"-s", sock, "identify"}, 2, "error not taken here\n"},
      {{"--socket=" + sock, "reboot"},
       2,
       "error unknown request \"reboot\"\n"},  // the socket's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Ran ran = ctl(c.args, dir_);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, "");
  }
  const auto taken = station.taken();
  // Five runs but four recorded requests: reboot gets its error without reaching the script.
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].via, "vok232ctl");
}

TEST_F(Vok232ctlTest, FindsTheSocketFromTheStationDirectory) {
  std::filesystem::create_directory(dir_ + "/station");
  std::filesystem::create_directory(dir_ + "/station/run");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program reads it. The control path counts from the station directory, not from where the
  // program was started.
  std::ofstream(dir_ + "/station/vok232.conf") << "# the station\ncontrol = run/control.sock\n";
  ScriptedControl station(dir_ + "/station/run/control.sock",
                          [](const ControlRequest& r) { return "ok via=" + r.via; });
  // Given as an option, or the working directory.
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--directory=" + dir_ + "/station", "--via=phone", "on-air"}, dir_},
      {{"--via", "phone", "on-air"}, dir_ + "/station"},
  };
  for (const auto& [args, in] : runs) {
    const Ran ran = ctl(args, in);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "ok via=phone\n");
  }
}

TEST_F(Vok232ctlTest, NoStationAndWrongCommandLinesEndWithTwoAndSayWhy) {
  // The key is misspelt on purpose. Every run starts in this directory, but only the bare status
  // case expects the complaint; --socket and --directory keep this file out of it.
  std::ofstream(dir_ + "/vok232.conf") << "contrl = x\n";
  std::filesystem::create_directory(dir_ + "/home");  // a station without a control setting
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An absent socket gives one line, while a mistake in arguments or settings adds the --help
  // hint. Without a control setting the path takes the directory's name, so home gives
  // /run/vok232/home/control.sock.
  const Case cases[] = {
      {{"--socket=" + dir_ + "/none.sock", "status"},
       "vok232ctl: no control socket at " + dir_ +
           "/none.sock (is the station running, with its control setting?)\n"},
      {{"--directory=" + dir_ + "/home", "status"},
       "vok232ctl: no control socket at /run/vok232/home/control.sock (is the station "
       "running, with its control setting?)\n"},
      {{"--directory=" + dir_ + "/none", "status"},
       "vok232ctl: station directory \"" + dir_ +
           "/none\": not a directory\nTry 'vok232ctl --help' for the options.\n"},
      {{"status"},
       "vok232ctl: ./vok232.conf line 1: unknown setting \"contrl\"\nTry 'vok232ctl --help' "
       "for the options.\n"},
      {{"--socket=x"},
       "vok232ctl: no request given (status, answer, chat, ...)\nTry 'vok232ctl --help' for "
       "the options.\n"},
      {{"--socket=x", "--directory=y", "status"},
       "vok232ctl: --socket and --directory: give one of them\nTry 'vok232ctl --help' for the "
       "options.\n"},
      {{"--soket=x", "status"},
       "vok232ctl: unknown option \"--soket\"\nTry 'vok232ctl --help' for the options.\n"},
      {{"--socket"},
       "vok232ctl: option \"--socket\" needs a value\nTry 'vok232ctl --help' for the options.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Ran ran = ctl(c.args, dir_);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, c.err);
  }
  const Ran help = ctl({"--help"}, dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vok232ctl [--socket=PATH | --directory=DIR]"), std::string::npos);
  const Ran version = ctl({"--version"}, dir_);
  EXPECT_EQ(version.out, "vok232ctl 1b\n");
}

}  // namespace
}  // namespace vok::test
