// SPDX-License-Identifier: GPL-3.0-or-later
// `cmake --install` of this build into scratch directories: every file in its place, the
// units accepted by systemd-analyze, the service's console script running the real
// station in a detached tmux session and ending with the station's exit status, and the
// sound-card controller's unit making the port the station opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness_io.h"
#include "support/notify_socket.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command line; its exit status, or -1 when it did not exit.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command line and takes what it prints; its exit status, or -1.
int run(const std::string& command, std::string& output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(const std::string& program) {
  return shell("command -v " + program + " >/dev/null 2>&1") == 0;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A scratch directory removed with what it holds at the end of the test.
struct Scratch {
  Scratch() : path(makeScratchDir("vok-install")) {}
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

// Installs the build with `prefix`, into `destdir` when it is not empty.
void install(const std::string& prefix, const std::string& destdir = "") {
  const std::string command = (destdir.empty() ? "" : "DESTDIR='" + destdir + "' ") + "'" +
                              VOK_CMAKE_COMMAND + "' --install '" + VOK_BUILD_DIR + "' --prefix '" +
                              prefix + "' >/dev/null";
  ASSERT_EQ(shell(command), 0) << command;
}

TEST(Install, EveryFileInItsPlaceUnderThePrefixAndDestdir) {
  Scratch dest;
  ASSERT_NO_FATAL_FAILURE(install("/usr/local", dest.path));
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dest.path))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dest.path).string());
  EXPECT_EQ(files, (std::set<std::string>{
                       "usr/local/bin/vok232",
                       "usr/local/bin/vok232-init",
                       "usr/local/bin/vok232-standin",
                       "usr/local/bin/vok232-web",
                       "usr/local/bin/vok232ctl",
                       "usr/local/bin/vok232-soundctl",
                       "usr/local/bin/vok232-rttyterm",
                       "usr/local/bin/vok232-audiolink",
                       "usr/local/lib/systemd/system/vok232@.service",
                       "usr/local/lib/systemd/system/vok232-soundctl@.service",
                       "usr/local/lib/systemd/system/vok232-web@.service",
                       "usr/local/lib/sysusers.d/vok232.conf",
                       "usr/local/libexec/vok232/vok232-console",
                       "usr/local/share/man/man1/vok232.1",
                       "usr/local/share/man/man1/vok232-init.1",
                       "usr/local/share/man/man1/vok232-standin.1",
                       "usr/local/share/man/man1/vok232-web.1",
                       "usr/local/share/man/man1/vok232ctl.1",
                       "usr/local/share/man/man1/vok232-soundctl.1",
                       "usr/local/share/man/man1/vok232-rttyterm.1",
                       "usr/local/share/man/man1/vok232-audiolink.1",
                       "usr/local/share/vok232/tmux.conf",
                       "usr/local/share/vok232/example/HELP",
                       "usr/local/share/vok232/example/id.txt",
                       "usr/local/share/vok232/example/vok232.cfg",
                       "usr/local/share/vok232/example/vok232.conf",
                       "usr/local/share/vok232/example/soundctl.conf",
                       "usr/local/etc/logrotate.d/vok232",
                       "usr/local/share/vok232/example/web.conf",
                   }));
  const fs::path root(dest.path);
  // The unit and the console name the programs where they are installed, not DESTDIR.
  const std::string unit = readAll(root / "usr/local/lib/systemd/system/vok232@.service");
  EXPECT_NE(unit.find("ExecStart=/usr/local/libexec/vok232/vok232-console %S/vok232/%i"),
            std::string::npos)
      << unit;
  for (const char* line : {"User=vok232", "SupplementaryGroups=dialout audio", "Restart=on-failure",
                           "WantedBy=multi-user.target"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  const std::string console = readAll(root / "usr/local/libexec/vok232/vok232-console");
  EXPECT_NE(console.find("'/usr/local/bin/vok232' --directory"), std::string::npos);
  EXPECT_NE(console.find("-f '/usr/local/share/vok232/tmux.conf'"), std::string::npos);
  EXPECT_EQ(console.find(dest.path), std::string::npos);
  EXPECT_EQ(console.find("@VOK"), std::string::npos);  // every placeholder filled in
  EXPECT_EQ(unit.find("@VOK"), std::string::npos);
  const std::string soundctl =
      readAll(root / "usr/local/lib/systemd/system/vok232-soundctl@.service");
  for (const char* line :
       {"ExecStart=/usr/local/bin/vok232-soundctl --link %t/vok232-soundctl/%i/tty --publish "
        "%t/vok232-soundctl/%i/air.sock $SOUNDCTL_OPTS",
        "EnvironmentFile=%S/vok232/%i/soundctl.conf", "User=vok232",
        "SupplementaryGroups=audio dialout", "Restart=on-failure", "RestartForceExitStatus=0",
        "Before=vok232@%i.service", "WantedBy=vok232@%i.service"})
    EXPECT_NE(soundctl.find(line), std::string::npos) << line << "\n" << soundctl;
  EXPECT_EQ(soundctl.find("@VOK"), std::string::npos);
  EXPECT_NE(unit.find(" --publish=%t/vok232/%i/station.sock"), std::string::npos) << unit;
  EXPECT_NE(unit.find(" --control=%t/vok232/%i/control.sock"), std::string::npos) << unit;
  const std::string web = readAll(root / "usr/local/lib/systemd/system/vok232-web@.service");
  for (const char* line : {"ExecStart=/usr/local/bin/vok232-web --directory=%S/vok232/%i "
                           "--station-socket=%t/vok232/%i/station.sock",
                           "User=vok232", "After=vok232@%i.service", "RestartPreventExitStatus=2",
                           "WantedBy=multi-user.target"})
    EXPECT_NE(web.find(line), std::string::npos) << line << "\n" << web;
  EXPECT_EQ(web.find("@VOK"), std::string::npos);
  EXPECT_EQ(web.find("RuntimeDirectory"), std::string::npos) << "the station's to make and remove";
  const auto mode = fs::status(root / "usr/local/libexec/vok232/vok232-console").permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
  // Every program has its page, titled with its name; man reads each without a warning.
  for (const auto& program : fs::directory_iterator(root / "usr/local/bin")) {
    const std::string name = program.path().filename().string();
    const fs::path page = root / "usr/local/share/man/man1" / (name + ".1");
    std::string title = name;
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The title line comes first, after the page's comment lines (the licence).
    std::string text = readAll(page);
    while (text.rfind(".\\\"", 0) == 0) text.erase(0, text.find('\n') + 1);
    EXPECT_EQ(text.rfind(".TH " + title + " 1 ", 0), 0u) << page;
    if (!have("man")) continue;
    std::string warnings;
    EXPECT_EQ(run("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '" +
                      page.string() + "' 2>&1 >/dev/null",
                  warnings),
              0);
    EXPECT_EQ(warnings, "") << page;
  }
  // The example station directory holds a configuration the station reads.
  EXPECT_EQ(readAll(root / "usr/local/share/vok232/example/vok232.cfg"),
            "N0CALL\r\nSysOp\r\n/dev/serial/by-id/CHANGE-ME\r\n1200\r\nN\r\n8\r\n1\r\n");
}

TEST(Install, TheUnitsPassSystemdAnalyzeVerify) {
  // scripts/install-deps installs systemd; a machine without it cannot check the unit.
  if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed here";
  Scratch prefix;
  ASSERT_NO_FATAL_FAILURE(install(prefix.path));
  // Installed at a scratch prefix, the programs the units name exist where they say, and
  // their man pages are found through MANPATH (checked only where man is installed: without
  // it, systemd-analyze fails every unit that names a man page).
  const bool man = have("man");
  if (!man) std::cout << "man is not installed here: the unit's man page is not checked\n";
  const std::string units = prefix.path + "/lib/systemd/system/";
  const std::string command = "MANPATH='" + prefix.path + "/share/man' systemd-analyze verify " +
                              (man ? "" : "--man=no ") + "'" + units + "vok232@.service' '" +
                              units + "vok232-soundctl@.service' '" + units +
                              "vok232-web@.service' 2>&1";
  // A value it cannot parse is only a warning to systemd-analyze, not a failure: any
  // word from it about these units is one here.
  std::string said;
  const int status = run(command, said);
  EXPECT_EQ(status, 0) << command << "\n" << said;
  EXPECT_EQ(said.find("vok232"), std::string::npos) << command << "\n" << said;
}

// The rotation rule of the session logs: installed, naming every station's log, and,
// where logrotate is installed, rotating a log as the rule says (on a scratch station
// directory in place of /var/lib/vok232, as this user in place of vok232).
TEST(Install, TheLogRotationRuleRotatesTheStationsLogs) {
  Scratch prefix;
  ASSERT_NO_FATAL_FAILURE(install(prefix.path));
  const std::string rule = readAll(prefix.path + "/etc/logrotate.d/vok232");
  ASSERT_NE(rule.find("/var/lib/vok232/*/vok232.log {"), std::string::npos) << rule;
  EXPECT_NE(rule.find("su vok232 vok232"), std::string::npos) << rule;
  if (!have("logrotate")) GTEST_SKIP() << "logrotate is not installed here";
  const std::string stations = prefix.path + "/stations";
  fs::create_directories(stations + "/w1aw");
  std::ofstream(stations + "/w1aw/vok232.log") << "2026-12-22T19:30:05Z start\n";
  std::string mine = rule;
  for (std::string::size_type at; (at = mine.find("/var/lib/vok232")) != std::string::npos;)
    mine.replace(at, 15, stations);
  const std::string user = std::to_string(::getuid()) + " " + std::to_string(::getgid());
  for (std::string::size_type at; (at = mine.find("vok232 vok232")) != std::string::npos;)
    mine.replace(at, 13, user);
  std::ofstream(prefix.path + "/rule") << mine;
  std::string said;
  EXPECT_EQ(
      run("logrotate --force --state '" + prefix.path + "/state' '" + prefix.path + "/rule' 2>&1",
          said),
      0)
      << said << mine;
  EXPECT_EQ(readAll(stations + "/w1aw/vok232.log.1"), "2026-12-22T19:30:05Z start\n") << said;
  EXPECT_EQ(readAll(stations + "/w1aw/vok232.log"), "");  // made again, for the next line
}

// The station's serial line for the console test: a pseudo-terminal's slave, its master
// held here so the line stays up.
struct Line {
  Line() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~Line() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

// Runs the console script in the background, its standard error (a service's journal)
// into `errors` when given; returns its pid.
pid_t startConsole(const std::string& script, const std::string& station, const std::string& run,
                   const std::string& errors = "") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!errors.empty()) {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0) _exit(126);
    }
    ::execl(script.c_str(), script.c_str(), station.c_str(), run.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// Waits up to 20 s for the child to end; its exit status, or -1.
int awaitEnd(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(Install, TheServiceConsoleRunsTheStationInTmuxAndEndsWithItsStatus) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed here";
  Scratch prefix;
  ASSERT_NO_FATAL_FAILURE(install(prefix.path));
  const std::string script = prefix.path + "/libexec/vok232/vok232-console";
  const std::string station = prefix.path + "/station";
  const std::string run = prefix.path + "/run";
  fs::create_directories(station);
  fs::create_directories(run);
  Line line;
  ASSERT_FALSE(line.path.empty());
  std::ofstream(station + "/vok232.cfg")
      << "N0CALL\r\nSysOp\r\n" + line.path + "\r\n1200\r\nN\r\n8\r\n1\r\n";

  const std::string journal = prefix.path + "/journal";
  const pid_t console = startConsole(script, station, run, journal);
  const std::string tmux = "tmux -S '" + run + "/console' ";
  // Nobody presses the title screen's key: the station goes on to the idle monitor.
  bool idle = false;
  for (int i = 0; i < 200 && !idle; ++i) {
    idle = shell(tmux + "capture-pane -p -t vok232 2>/dev/null | grep -q 'Waiting For Logon'") == 0;
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(idle);
  // The station's Ctrl-B is not tmux's prefix there.
  EXPECT_EQ(shell(tmux + "show-options -g prefix | grep -qx 'prefix C-]'"), 0);
  EXPECT_EQ(shell(tmux + "send-keys -t vok232 C-e"), 0);
  EXPECT_EQ(awaitEnd(console), 0);
  EXPECT_NE(readAll(station + "/vok232.log").find("Z stop: Ctrl-E at the console"),
            std::string::npos);
  // The journal says what ran and how it ended.
  std::string said = readAll(journal);
  EXPECT_EQ(said.rfind("vok232-console: running '" + prefix.path + "/bin/vok232' --directory " +
                           station + " --title-key=skip",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find("vok232-console: vok232 ended with status 0"), std::string::npos) << said;

  // A station that fails: the script ends with its status, for the service's restart,
  // and the station's reason reaches the journal, its console gone with it.
  std::ofstream(station + "/vok232.conf") << "lgo = x.log\n";
  EXPECT_EQ(awaitEnd(startConsole(script, station, run, journal)), 2);
  said = readAll(journal);
  EXPECT_NE(said.find("vok232: vok232.conf line 1: unknown setting \"lgo\"\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("vok232-console: vok232 ended with status 2"), std::string::npos) << said;
  fs::remove(station + "/vok232.conf");
  fs::remove(station + "/vok232.cfg");
  EXPECT_EQ(awaitEnd(startConsole(script, station, run, journal)), 1);
  said = readAll(journal);
  EXPECT_NE(said.find("vok232: VOK232.CFG Not Found\n"), std::string::npos) << said;
  EXPECT_NE(said.find("vok232-console: vok232 ended with status 1"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(run + "/stderr"));
}

// The console as a Type=notify unit with a watchdog runs it: systemd's environment
// (NOTIFY_SOCKET, WATCHDOG_USEC, and WATCHDOG_PID naming the console script, the unit's
// main process) reaches the station inside tmux, which is then ready, gives its status
// and feeds the watchdog although it is not the process WATCHDOG_PID names.
TEST(Install, TheServiceConsolePassesTheNotifySocketToTheStation) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed here";
  Scratch prefix;
  ASSERT_NO_FATAL_FAILURE(install(prefix.path));
  const std::string script = prefix.path + "/libexec/vok232/vok232-console";
  const std::string station = prefix.path + "/station";
  const std::string run = prefix.path + "/run";
  fs::create_directories(station);
  fs::create_directories(run);
  Line line;
  ASSERT_FALSE(line.path.empty());
  std::ofstream(station + "/vok232.cfg")
      << "N0CALL\r\nSysOp\r\n" + line.path + "\r\n1200\r\nN\r\n8\r\n1\r\n";
  test::NotifySocket socket;
  const pid_t console = ::fork();
  if (console == 0) {
    ::setenv("NOTIFY_SOCKET", socket.path().c_str(), 1);
    ::setenv("WATCHDOG_USEC", "400000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    ::execl(script.c_str(), script.c_str(), station.c_str(), run.c_str(), nullptr);
    _exit(127);
  }
  EXPECT_TRUE(socket.await("READY=1", std::chrono::seconds(20)));
  EXPECT_TRUE(socket.await("STATUS=Waiting for logon", std::chrono::seconds(5)));
  EXPECT_TRUE(socket.await("WATCHDOG=1", std::chrono::seconds(2)));
  EXPECT_EQ(shell("tmux -S '" + run + "/console' send-keys -t vok232 C-e"), 0);
  EXPECT_EQ(awaitEnd(console), 0);
}

// The value of `key` in a unit, its specifiers filled in as systemd fills them in for
// the instance `instance`, with `state` for %S and `runtime` for %t, and $$ read as $.
std::string unitCommand(const std::string& unit, const std::string& key,
                        const std::string& instance, const std::string& state,
                        const std::string& runtime) {
  const std::string::size_type at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const std::string::size_type from = at + key.size() + 2;
  const std::string raw = unit.substr(from, unit.find('\n', from) - from);
  std::string line;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string two = raw.substr(i, 2);
    if (two == "%i")
      line += instance;
    else if (two == "%S")
      line += state;
    else if (two == "%t")
      line += runtime;
    else if (two == "$$")
      line += '$';
    else {
      line += raw[i];
      continue;
    }
    ++i;
  }
  return line;
}

// Runs a program in the background with its output thrown away; returns its pid.
pid_t startQuiet(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The sound-card controller's unit run by hand as systemd runs it, on an audio link in
// place of the sound card: its ExecStart with SOUNDCTL_OPTS from the station directory's
// soundctl.conf, its ExecStartPost waiting for the link, then the station's console on
// the port the link names. A controller that fails to start ends the wait as a failure.
TEST(Install, TheSoundCardControllersUnitMakesThePortTheStationOpens) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed here";
  Scratch prefix;
  ASSERT_NO_FATAL_FAILURE(install(prefix.path));
  const std::string unit = readAll(prefix.path + "/lib/systemd/system/vok232-soundctl@.service");
  const std::string state = prefix.path + "/state";
  const std::string runtime = prefix.path + "/run";
  const std::string station = state + "/vok232/w1aw";
  const std::string console = runtime + "/vok232/w1aw";
  const std::string start = unitCommand(unit, "ExecStart", "w1aw", state, runtime);
  const std::string post = unitCommand(unit, "ExecStartPost", "w1aw", state, runtime);
  ASSERT_FALSE(start.empty());
  ASSERT_FALSE(post.empty());
  // systemd makes the RuntimeDirectory before it starts the controller.
  fs::create_directories(runtime + "/vok232-soundctl/w1aw");
  fs::create_directories(console);
  fs::create_directories(station);
  const std::string port = runtime + "/vok232-soundctl/w1aw/tty";
  std::ofstream(station + "/vok232.cfg")
      << "N0CALL\r\nSysOp\r\n" + port + "\r\n1200\r\nN\r\n8\r\n1\r\n";

  // The example's options are ones the controller knows: it reads them all and then
  // takes --help.
  const std::string example = prefix.path + "/share/vok232/example/soundctl.conf";
  EXPECT_EQ(shell("set -a; . '" + example + "'; set +a; '" + prefix.path +
                  "/bin/vok232-soundctl' $SOUNDCTL_OPTS --help >/dev/null"),
            0);

  const std::string socket = prefix.path + "/audio";
  const pid_t link =
      startQuiet({prefix.path + "/bin/vok232-audiolink", "--socket", socket, "--clean"});
  for (int i = 0; i < 200 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ofstream(station + "/soundctl.conf") << "SOUNDCTL_OPTS=\"--audio-link " + socket + "\"\n";
  // The controller's own pid is the unit's main pid, so the shell execs it.
  const auto startController = [&] {
    return startQuiet(
        {"/bin/sh", "-c", "set -a; . '" + station + "/soundctl.conf'; set +a; exec " + start});
  };
  const pid_t controller = startController();
  // systemd gives ExecStartPost the main pid; it ends once the link is there.
  EXPECT_EQ(shell("MAINPID=" + std::to_string(controller) + " timeout 10 " + post), 0) << post;
  EXPECT_TRUE(fs::is_symlink(port));

  const pid_t stationPid =
      startConsole(prefix.path + "/libexec/vok232/vok232-console", station, console);
  const std::string tmux = "tmux -S '" + console + "/console' ";
  bool idle = false;
  for (int i = 0; i < 200 && !idle; ++i) {
    idle = shell(tmux + "capture-pane -p -t vok232 2>/dev/null | grep -q 'Waiting For Logon'") == 0;
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(idle);
  EXPECT_EQ(shell(tmux + "send-keys -t vok232 C-e"), 0);
  EXPECT_EQ(awaitEnd(stationPid), 0);
  // systemd's stop: SIGTERM, the controller ends cleanly and takes its link away.
  ::kill(controller, SIGTERM);
  EXPECT_EQ(awaitEnd(controller), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(port)));
  ::kill(link, SIGTERM);
  awaitEnd(link);

  // A wrong option in soundctl.conf: the controller ends with 2, and the wait for its
  // link ends as a failure at once instead of running into the start time-out.
  std::ofstream(station + "/soundctl.conf") << "SOUNDCTL_OPTS=\"--no-such-option\"\n";
  const pid_t wrong = startController();
  EXPECT_EQ(awaitEnd(wrong), 2);
  EXPECT_EQ(shell("MAINPID=" + std::to_string(wrong) + " timeout 10 " + post), 1);
}

// A packager's build of just the programs: configured with the tests off and GoogleTest
// out of reach, it still has every program and the install rules, and no test target.
TEST(Install, ABuildWithoutTestsHasEveryProgramAndTheInstallRules) {
  Scratch build;
  std::string output;
  const std::string configure = "'" + std::string(VOK_CMAKE_COMMAND) + "' -S '" + VOK_SOURCE_DIR +
                                "' -B '" + build.path +
                                "' -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1";
  ASSERT_EQ(run(configure, output), 0) << output;
  std::string targets;
  ASSERT_EQ(run("'" + std::string(VOK_CMAKE_COMMAND) + "' --build '" + build.path +
                    "' --target help 2>&1",
                targets),
            0)
      << targets;
  std::set<std::string> listed;
  std::istringstream lines(targets);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("... ")) listed.insert(line.substr(4));
  for (const char* wanted : {"vok232", "vok232-standin", "vok232-web", "vok232ctl",
                             "vok232-soundctl", "vok232-rttyterm", "vok232-audiolink", "install"})
    EXPECT_EQ(listed.count(wanted), 1u) << wanted << " missing from\n" << targets;
  EXPECT_EQ(listed.count("vok_tests"), 0u) << targets;
}

}  // namespace
}  // namespace vok::test
