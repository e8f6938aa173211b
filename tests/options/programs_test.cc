// SPDX-License-Identifier: GPL-3.0-or-later
// Every program reads its command line the same way, as its real binary shows: a value
// as --opt=VALUE and as --opt VALUE, the same words for an unknown option and a missing
// value, and --help and --version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/release.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs `binary` with `args` in a scratch directory, standard input empty.
Ran run(const std::string& binary, const std::vector<std::string>& args) {
  const std::string dir = makeScratchDir("vok-options");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0)
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    _exit(127);
  }
  Ran ran;
  int w = 0;
  ::waitpid(pid, &w, 0);
  ran.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  ran.out = slurp(dir + "/out");
  ran.err = slurp(dir + "/err");
  std::filesystem::remove_all(dir);
  return ran;
}

struct Program {
  const char* name;
  const char* binary;
  const char* option;  // an option taking a value, given a bad one below
  const char* bad;
  std::vector<std::string> before = {};  // what the program needs before it
};

std::string tried(const std::string& name, const std::string& what) {
  return name + ": " + what + "\nTry '" + name + " --help' for the options.\n";
}

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"vok232", VOK_BINARY, "--id-interval", "soon"},
      {"vok232-init",
       VOK_INIT,
       "--speed",
       "1201",
       {"new", "--callsign=W1AW", "--sysop=Hiram", "--port=/dev/ttyUSB0"}},
      {"vok232-web", VOK_WEB, "--port", "http"},
      {"vok232-soundctl", VOK_SOUNDCTL, "--baud", "fast"},
      {"vok232-rttyterm", VOK_RTTYTERM, "--reply-timeout", "never"},
      {"vok232-audiolink", VOK_AUDIOLINK, "--snr", "loud"},
      {"vok232-standin", VOK_STANDIN, "--rate", "fast"},
      {"vok232ctl", VOK_CTL, "--directory", "nowhere", {"status"}},
  };
  return all;
}

// The bad value is refused by name in either form, and alike: it reached its option.
TEST(Programs, AValueIsTakenInBothForms) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    std::vector<std::string> joined = p.before, apart = p.before;
    joined.push_back(std::string(p.option) + "=" + p.bad);
    apart.insert(apart.end(), {p.option, p.bad});
    const Ran one = run(p.binary, joined);
    const Ran two = run(p.binary, apart);
    EXPECT_EQ(one.status, 2) << one.err;
    EXPECT_NE(one.err.find(std::string("\"") + p.bad + "\""), std::string::npos) << one.err;
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.out, one.out);
  }
}

TEST(Programs, UnknownAndIncompleteOptionsAreSaidAlike) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const struct {
      std::vector<std::string> args;
      std::string says;
    } cases[] = {
        {{"--no-such-option=1"}, "unknown option \"--no-such-option\""},
        {{"--no-such-option"}, "unknown option \"--no-such-option\""},
        {{"-Q"}, "unknown option \"-Q\""},
        {{p.option}, std::string("option \"") + p.option + "\" needs a value"},
        {{"--version=2"}, "option \"--version\" takes no value"},
    };
    for (const auto& c : cases) {
      std::vector<std::string> args = p.before;
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Ran ran = run(p.binary, args);
      EXPECT_EQ(ran.status, 2) << c.says;
      EXPECT_EQ(ran.err, tried(p.name, c.says));
      EXPECT_EQ(ran.out, "");
    }
  }
}

TEST(Programs, HelpAndVersionEverywhere) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    for (const char* help : {"--help", "-h"}) {
      const Ran ran = run(p.binary, {help});
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.err, "");
      // The help names the option checked above, and itself and --version.
      for (const char* named : {p.option, "--help", "--version"})
        EXPECT_NE(ran.out.find(named), std::string::npos) << named << " in\n" << ran.out;
    }
    for (const char* version : {"--version", "-V"}) {
      const Ran ran = run(p.binary, {version});
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.err, "");
      EXPECT_EQ(ran.out.rfind(std::string(p.name) + " " + kRelease + "\n", 0), 0u) << ran.out;
    }
  }
}

}  // namespace
}  // namespace vok::test
