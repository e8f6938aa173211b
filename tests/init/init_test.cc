// SPDX-License-Identifier: GPL-3.0-or-later
// The setup command, the real binary: a station written from options alone and from
// answers on a pseudo-terminal, a station that is there refused, a missing option
// without a terminal named, and a station it wrote answering a logon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

// What a finished run of the setup command left behind; a status of -1 means it did not exit
// normally.
struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

// Reads in binary so that CR LF can be compared byte for byte. A file that cannot be opened gives
// an empty string, which the comparisons then report.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs vok232-init with `args`, its input /dev/null (no terminal).
Ran runInit(const std::vector<std::string>& args) {
  // VOK_INIT is joined to the quotes by the compiler, so it has to be a string literal. Each
  // argument is put in single quotes for the shell, so none may contain one.
  std::string command = "'" VOK_INIT "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " </dev/null 2>&1";
  Ran ran;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  // Takes the output until the command closes it, before pclose() waits for the exit status; a
  // command blocked on a full pipe would never exit.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) ran.output.append(buf, n);
  const int w = ::pclose(p);
  ran.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return ran;
}

// vok232-init on a pseudo-terminal, answered as a person would: wait for each question,
// then type the answer and Enter.
class AtATerminal {
 public:
  // The child gets the slave side as its controlling terminal and its standard input, output and
  // error, then becomes the setup command; 127 is its status if that fails. The parent closes its
  // own copy of the slave, since the master would not report the end while a copy stays open.
  explicit AtATerminal(const std::vector<std::string>& args) {
    // 25 rows by 80 columns.
    winsize window{25, 80, 0, 0};
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &window) != 0)
      throw std::runtime_error("openpty");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      ::login_tty(slave);
      std::vector<char*> argv{const_cast<char*>(VOK_INIT)};
      // The pointers lead into the strings of `args`, which last until the exec; execv() needs the
      // null pointer added after them.
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VOK_INIT, argv.data());
      ::_exit(127);
    }
    ::close(slave);
  }
  ~AtATerminal() {
    // A test stopped by a failed ASSERT never gets to exitStatus(), so the child may still be
    // waiting at a question. It is killed and then reaped so that it does not outlive the test.
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }

  // Waits until `text` has been shown after what earlier awaits found.
  bool await(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // The search starts behind the last match, so awaiting the same question twice needs it to
      // be asked twice, and awaits must follow the order of the output.
      const std::size_t at = shown_.find(text, cursor_);
      if (at != std::string::npos) {
        cursor_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      // Waits in steps of 100 ms so that the ten-second limit above is looked at even when nothing
      // arrives.
      if (::poll(&p, 1, 100) > 0) {
        char buf[1024];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;  // it ended
        shown_.append(buf, n);
      }
    }
  }
  void answer(const std::string& line) {
    // Enter on a terminal sends CR, not LF.
    const std::string typed = line + "\r";
    if (::write(master_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
      throw std::runtime_error("write");
  }
  // Reading on to the end keeps the child from blocking on a full terminal buffer and completes
  // shown(), so checks on the whole output belong after this call.
  int exitStatus() {
    await("\x01never");  // take in what is left until it ends
    int w = 0;
    ::waitpid(pid_, &w, 0);
    status_ = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return status_;
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string shown_;
  // Where in shown_ the next await() starts to search.
  std::size_t cursor_ = 0;
};

// The text carries the callsign in capitals, though both tests that compare it enter w1aw.
const std::string kHelpMessage =
    "Welcome to the W1AW VOK232 mailbox.\r\n\r\n  .DIR          lists the messages\r\n"
    "  .READ name    sends one to you\r\n"
    "  .WRITE name   stores your message: send its lines, then .END\r\n"
    "                (.ABORT throws it away)\r\n  .DELETE name  deletes one\r\n"
    "  .TALK         pages the SysOp\r\n  .EXIT         logs you out\r\n\r\n"
    "Names are 1 to 8 letters and digits.\r\n";

// What both ways write for W1AW, Hiram, on `port`.
void expectStation(const fs::path& dir, const std::string& port) {
  // The speed, parity, data bits and stop bits are the defaults, as neither caller gives them.
  EXPECT_EQ(readAll(dir / "vok232.cfg"),
            "W1AW\r\nHiram\r\n" + port + "\r\n1200\r\nN\r\n8\r\n1\r\n");
  EXPECT_EQ(readAll(dir / "id.txt"), "W1AW VOK232 RTTY mailbox, SysOp Hiram\r\n");
  EXPECT_EQ(readAll(dir / "HELP"), kHelpMessage);
  // Every setting of the station, commented out at its default: the file as written
  // changes nothing, and each line uncommented is a setting the station takes.
  const std::string conf = readAll(dir / "vok232.conf");
  StationOptions asWritten, defaults;
  // Applied as written, the file must change nothing; the log file's name stands for the rest of
  // the options here.
  applySettingsFile(asWritten, conf, "vok232.conf");
  EXPECT_EQ(asWritten.logFile, defaults.logFile);
  std::string uncommented;
  for (const Setting& s : settingsTable()) {
    // The leading line feed ties the match to the start of a line, so a key mentioned inside a
    // sentence is not taken for its setting.
    const std::string line = std::string("\n#") + s.key + " =";
    const std::size_t at = conf.find(line);
    ASSERT_NE(at, std::string::npos) << s.key << " is not in\n" << conf;
    // `at` is the line feed before the #, so the text starts two further on. For "\n#key = v\n" at
    // 0 the next line feed is at 9, and 9 - 0 - 2 gives the 7 characters of "key = v".
    uncommented += conf.substr(at + 2, conf.find('\n', at + 1) - at - 2) + "\n";
  }
  StationOptions options;
  EXPECT_NO_THROW(applySettingsFile(options, uncommented, "vok232.conf")) << uncommented;
}

TEST(Init, FromOptionsAloneWithoutATerminal) {
  StationRun st;
  const Ran ran =
      runInit({st.dir(), "--callsign=w1aw", "--sysop=Hiram", "--port=" + st.serialDevice()});
  ASSERT_EQ(ran.status, 0) << ran.output;
  expectStation(st.dir(), st.serialDevice());
  // The sound card's file belongs only to a station set up with one.
  EXPECT_FALSE(fs::exists(fs::path(st.dir()) / "soundctl.conf"));
  EXPECT_NE(ran.output.find("logon word VOK1AW"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("    vok232 --directory " + st.dir() + "\n"), std::string::npos)
      << ran.output;

  // The station it wrote starts and answers a logon.
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  // Compares from the greeting on, leaving out the setup and key-up before it; {time} and {date}
  // stand for values that change with each run.
  EXPECT_TRUE(matchesWithTimes(
      withoutFlow(st.serial()).substr(withoutFlow(st.serial()).find("W1AW VOK Online")),
      "W1AW VOK Online at {time} UTC on {date}\r\rType: .HELP for Commands\r"
      "      .EXIT to logout\r\rNew Users: Type .READ HELP\r\r"
      "Begin and end all commands with AT LEAST one CR/LF.\r\r"
      "De W1AW VOK: Next?\r\r\x04\r"))
      << st.report();
  st.sendSerial(".READ HELP\r\n");
  // This is the last line of the help text, so its arrival shows that the message was sent to its
  // end.
  ASSERT_TRUE(st.awaitSerial("Names are 1 to 8 letters and digits.", kReplyTimeout)) << st.report();
  st.signal(SIGTERM);
  ASSERT_TRUE(st.awaitExit()) << st.report();
}

TEST(Init, FromAnswersAtATerminal) {
  StationRun st;
  AtATerminal term({st.dir(), "--sysop=Hiram"});
  ASSERT_TRUE(term.await("The station's callsign: ")) << term.shown();
  // The second await of the same question passes only if the refusal brings it up again.
  term.answer("toolongcallsign1");  // refused, asked again
  ASSERT_TRUE(term.await("The station's callsign: ")) << term.shown();
  term.answer("w1aw");
  ASSERT_TRUE(term.await("The controller:")) << term.shown();
  ASSERT_TRUE(term.await("2) a sound card (vok232-soundctl)")) << term.shown();
  ASSERT_TRUE(term.await("Which [1]: ")) << term.shown();
  // An empty answer takes the choice shown in brackets, here 1, the controller on a serial port.
  term.answer("");
  ASSERT_TRUE(term.await("The controller's serial port")) << term.shown();
  ASSERT_TRUE(term.await("Which (a number or a path)")) << term.shown();
  term.answer(st.serialDevice());
  EXPECT_EQ(term.exitStatus(), 0) << term.shown();
  // The SysOp's name came with the options, so the question must not appear anywhere in the
  // output.
  EXPECT_EQ(term.shown().find("SysOp's name"), std::string::npos) << "given as an option";
  expectStation(st.dir(), st.serialDevice());

  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));
  st.signal(SIGTERM);
  ASSERT_TRUE(st.awaitExit()) << st.report();
}

// Choosing the sound card leads to other questions and a second file, soundctl.conf, and makes the
// station's port a link in its own directory.
TEST(Init, ASoundCardStationAtATerminal) {
  StationRun st;
  AtATerminal term({st.dir(), "--callsign=W1AW", "--sysop=Hiram"});
  ASSERT_TRUE(term.await("Which [1]: ")) << term.shown();
  term.answer("2");
  ASSERT_TRUE(term.await("The sound card")) << term.shown();
  ASSERT_TRUE(term.await("Which [")) << term.shown();
  term.answer("plughw:CARD=Test");
  ASSERT_TRUE(term.await("The push-to-talk:")) << term.shown();
  ASSERT_TRUE(term.await("3) dtr")) << term.shown();
  // The second choice is rts, as the options checked below show; it needs a serial port, which is
  // asked for next.
  term.answer("2");
  ASSERT_TRUE(term.await("Its serial port:")) << term.shown();
  term.answer("/dev/ttyUSB7");
  EXPECT_EQ(term.exitStatus(), 0) << term.shown();
  // Compared from the options line to the end of the file, so nothing may follow that line, while
  // the text before it is left open.
  EXPECT_EQ(readAll(fs::path(st.dir()) / "soundctl.conf")
                .substr(readAll(fs::path(st.dir()) / "soundctl.conf").find("SOUNDCTL_OPTS")),
            "SOUNDCTL_OPTS=\"--alsa plughw:CARD=Test --ptt rts --ptt-device /dev/ttyUSB7\"\n");
  // The port in the station's configuration and the --link in the command shown to the user must
  // be the same path, or the station would open a device that the sound card program does not
  // provide.
  EXPECT_NE(readAll(fs::path(st.dir()) / "vok232.cfg").find("\r\n" + st.dir() + "/controller\r\n"),
            std::string::npos);
  EXPECT_NE(term.shown().find("vok232-soundctl --link " + st.dir() + "/controller"),
            std::string::npos)
      << term.shown();
}

TEST(Init, AStationThereIsRefusedAndNothingWritten) {
  // Any one of these files, alone in the directory, is enough for a refusal.
  for (const char* there : {"vok232.cfg", "HELP", "vok232.conf"}) {
    StationRun st;
    st.writeFile(there, "the SysOp's own\r\n");
    const Ran ran = runInit({st.dir(), "--callsign=W1AW", "--sysop=Hiram", "--port=/dev/ttyUSB0"});
    EXPECT_EQ(ran.status, 1) << there;
    EXPECT_EQ(ran.output, "vok232-init: " + st.dir() + " holds a station already (" + there +
                              "): nothing written.\n");
    EXPECT_EQ(st.readFile(there), "the SysOp's own\r\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(st.dir())) ++files;
    // The planted file must still be the only entry, so the refusal has to come before the first
    // write.
    EXPECT_EQ(files, 1u) << there;
  }
}

// A link left where a station file goes is a station file there: refused, and nothing
// is written through it.
TEST(Init, ALinkWhereAStationFileGoesIsRefusedAndNotFollowed) {
  StationRun st;
  // The target does not exist, so the link dangles. A test that follows links, as fs::exists()
  // does, would take id.txt for absent, and a plain write would then create the target.
  const fs::path target = fs::path(st.dir()) / "elsewhere";
  fs::create_symlink(target, fs::path(st.dir()) / "id.txt");
  const Ran ran = runInit({st.dir(), "--callsign=W1AW", "--sysop=Hiram", "--port=/dev/ttyUSB0"});
  EXPECT_EQ(ran.status, 1) << ran.output;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(fs::path(st.dir()) / "vok232.cfg"));
}

TEST(Init, WithoutATerminalAMissingOrWrongOptionIsNamed) {
  struct Case {
    // `says` is a part of the message that must name the option or value at fault.
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--sysop=Hiram", "--port=/dev/ttyUSB0"}, "--callsign is missing (no terminal to ask at)"},
      {{"--callsign=W1AW", "--port=/dev/ttyUSB0"}, "--sysop is missing (no terminal to ask at)"},
      {{"--callsign=W1AW", "--sysop=Hiram"}, "--port (or --sound-card) is missing"},
      {{"--callsign=W1AW", "--sysop=Hi,ram", "--port=/dev/ttyUSB0"}, "holds a comma"},
      {{"--callsign=W1AW", "--sysop=Hiram", "--port=/dev/ttyUSB0", "--speed=1201"},
       "(speed) is \"1201\""},
      {{"--callsign=W1AW", "--sysop=Hiram", "--port=ttyUSB0"}, "(port)"},
      {{"--callsign=W1AW", "--sysop=Hiram", "--sound-card=plughw:CARD=X", "--ptt=rts"},
       "--ptt rts needs --ptt-device"},
      {{"--callsign=W1AW", "--sysop=Hiram", "--port=/dev/ttyUSB0", "--colour=red"}, "unknown"},
  };
  for (const Case& c : cases) {
    StationRun st;
    std::vector<std::string> args{st.dir()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Ran ran = runInit(args);
    // Status 2 marks a wrong call, as against 1 for a station that is already there.
    EXPECT_EQ(ran.status, 2) << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    // The directory must stay empty even when the other options were good, so all of them are
    // checked before anything is written.
    EXPECT_TRUE(fs::is_empty(st.dir())) << c.says;
  }
}

}  // namespace
}  // namespace vok::test
