// SPDX-License-Identifier: GPL-3.0-or-later
// The session log: the lines of a whole session on the fake devices, the time stamps,
// a log that cannot be written, and the real file's appends.
#include "state/session_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/event_log.h"
#include "session/command_loop.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// The input is queued first and run() then plays it through. NOTE is 13 bytes: "Hello there" is
// 11, its CR LF 2, and the .END line is not counted. The read must report the same 13.
TEST(SessionLog, AWholeSessionOneLineAnEvent) {
  LoggedFixture f;
  f.files.files["id.txt"] = "W1AW station";
  f.files.files["vok232.cfg"] = "W1AW\r\nHiram\r\n1\r\n1200\r\nE\r\n7\r\n1\r\n";
  f.key(" ");  // the title screen's key
  f.air("VOK1AW\r");
  f.air(".WRITE NOTE\r\n");
  f.air("Hello there\r\n.END\r\n");
  f.air(".READ NOTE\r\n");
  f.air(".READ NOPE\r\n");
  f.air(".DEL NOTE\r\n");
  f.air(".TALK\r\n");
  // The key that declines the page; the space further down accepts the second one, which gives the
  // two different page lines in the log.
  f.key("n");
  f.air(".EXIT\r\n");
  f.key(std::string(1, kCtrlB));
  f.key(std::string(1, kCtrlA));
  // Typed from a waiter step, so that the command reaches the keyboard during the run and not
  // before it starts.
  f.waiter.then([&f] { f.keyboard.type(".TALK\r"); });
  f.key(" ");
  f.key(std::string(1, kCtrlA));
  f.waiter.then([&f] { f.keyboard.type(".EXIT\r"); });
  f.exitKey();
  EXPECT_EQ(f.run(StateId::StartUp), 0);
  // The fixture's clock says 12:34:56 on 12-22-2026 throughout.
  const std::string t = "2026-12-22T12:34:56Z ";
  EXPECT_EQ(f.log.text(),
            t + "start: callsign W1AW, serial device /dev/ttyS0\n" + t + "logon remote\n" + t +
                "command .WRITE NOTE\n" + t + "written NOTE: 13 bytes\n" + t +
                "command .READ NOTE\n" + t + "read NOTE: 13 bytes\n" + t + "command .READ NOPE\n" +
                t + "failure 53 at step 820\n" + t + "command .DEL NOTE\n" + t + "deleted NOTE\n" +
                t + "command .TALK\n" + t + "page not answered\n" + t + "command .EXIT\n" + t +
                "sign-off\n" + t + "identification sent (id.txt, Ctrl-B)\n" + t + "logon local\n" +
                t + "command .TALK\n" + t + "page answered: chat\n" + t + "command .EXIT\n" + t +
                "sign-off\n" + t + "stop: Ctrl-E at the console\n");
}

TEST(SessionLog, TimeoutAFailureThatEndsTheStationAndTextFromTheAir) {
  LoggedFixture f;
  // Bytes outside printable text are logged as <xNN>, so ESC cannot act on a terminal that shows
  // the log, while "[2J" stays readable. The CR that ends the command is not logged. In the
  // literal, a hex digit right after \x1b or \xff would become part of the escape.
  f.air(".DIR\x1b[2J\xff\r");  // an invalid command with control bytes in it
  // No exit key is scripted, so the run is ended by the pass limit, which throws ScriptEnded.
  f.waiter.passLimit = 5;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  ASSERT_GE(f.log.lines.size(), 1u);
  EXPECT_EQ(f.log.lines[0], "2026-12-22T12:34:56Z command .DIR<x1B>[2J<xFF>");

  LoggedFixture g;
  // Starting two passes short of the limit lets the timeout come within the five passes allowed.
  // The exact comparison also proves that it is logged once.
  g.st.s.idleCount = kLoginTimeoutPasses - 2;
  g.waiter.passLimit = 5;
  EXPECT_THROW(g.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(g.log.text(), "2026-12-22T12:34:56Z timeout\n");

  LoggedFixture h;
  h.files.failOn(DiskOp::Write, 1, code::kDeviceIO, 10);  // a disk fault past its retries
  h.air("VOK1AW\r");
  h.air(".WRITE NOTE\r\nline\r\n");
  // A failure that ends the station gives exit status 1, where a stop by Ctrl-E gives 0.
  EXPECT_EQ(h.run(), 1);
  const std::string log = h.log.text();
  // Searched for instead of compared whole, since logon and command lines come before it. The "Z "
  // is the end of the time stamp and ties the match to the start of the event's text.
  EXPECT_NE(log.find("Z failure 57 at step 880: injected failure 57\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Z stop: failure 57 at step 880\n"), std::string::npos) << log;
}

// Uploads that end refused leave a line with the bytes they kept, and a protected
// message refused to a caller says so.
TEST(SessionLog, RefusedUploadsAndProtectedMessages) {
  LoggedFixture f;
  // "first line" with its CR LF is 12 bytes and fits; "second line" with its CR LF is 13 more, 25
  // in all and over 20. So the log must report 12 bytes kept.
  f.st.options.maxMessageBytes = 20;
  f.files.files["HELP"] = "h";
  f.air(".WRITE BIG\r\n");
  f.air("first line\r\nsecond line\r\n.END\r\n");
  f.air(".DEL HELP\r\n");
  f.air(".WRITE HELP\r\nx\r\n.END\r\n");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  const std::string t = "2026-12-22T12:34:56Z ";
  EXPECT_EQ(f.log.text(),
            t + "command .WRITE BIG\n" + t +
                "written BIG: 12 bytes kept, the upload refused: Message BIG is "
                "too long: a message may hold 20 bytes\n" +
                t + "command .DEL HELP\n" + t + "refused: delete HELP, a protected message\n" + t +
                "command .WRITE HELP\n" + t + "refused: write HELP, a protected message\n");
}

TEST(SessionLog, ALogThatCannotBeWrittenIsSaidOnceAndNeverStopsTheStation) {
  LoggedFixture f;
  // The first logon and exit run with the log failing and give one notice for several lost lines.
  // The log then works for the second logon, the one line that is kept, and fails again for the
  // last exit, which gives the second notice.
  f.log.failing = true;
  f.air("VOK1AW\r");
  f.air(".EXIT\r");
  f.waiter.then([&f] { f.log.failing = false; });
  f.air("VOK1AW\r");
  f.waiter.then([&f] { f.log.failing = true; });
  f.air(".EXIT\r");
  f.exitKey();
  EXPECT_EQ(f.run(), 0);
  const std::string notice =
      "(session log vok232.log cannot be written: Read-only file system; the station goes on "
      "without it)";
  const std::string& screen = f.screen.text;
  const std::size_t first = screen.find(notice);
  ASSERT_NE(first, std::string::npos) << screen;
  // Said again only after the log worked in between.
  const std::size_t second = screen.find(notice, first + 1);
  ASSERT_NE(second, std::string::npos) << screen;
  EXPECT_EQ(screen.find(notice, second + 1), std::string::npos) << screen;
  EXPECT_EQ(f.log.text(), "2026-12-22T12:34:56Z logon remote\n");
  EXPECT_NE(screen.find("Thanks for using VOK232!"), std::string::npos);
}

TEST(SessionLog, TimesAreIsoUtcAcrossMidnight) {
  FakeClock clock;
  // Month and day differ, so a swap of the two in the conversion would show.
  clock.date = "01-02-2027";
  clock.time = "03:04:05";
  EXPECT_EQ(isoTime(clock), "2027-01-02T03:04:05Z");
}

TEST(PosixEventLog, AppendsWholeLinesAndKeepsWhatWasThere) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vok-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vok232.log").string();
  { std::ofstream(path) << "earlier line\n"; }
  PosixEventLog log(path);
  std::string why;
  EXPECT_TRUE(log.append("one", why));
  EXPECT_TRUE(log.append("two", why));
  // Read through a second stream while the log object still exists, so each line must have reached
  // the file by the time append() returned.
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "earlier line\none\ntwo\n");

  // The parent directory does not exist. Constructing the log still succeeds; the error comes from
  // append(), with the system's own text.
  PosixEventLog nowhere((dir / "missing" / "vok232.log").string());
  EXPECT_FALSE(nowhere.append("three", why));
  EXPECT_EQ(why, "No such file or directory");
  std::filesystem::remove_all(dir);
}

// A disk that fills mid-line (a file-size limit: the kernel takes part of the write and
// refuses the rest) leaves no torn line, and a line torn by another writer is ended
// before the next, so no two lines are ever joined.
TEST(PosixEventLog, ALineIsWrittenWholeOrNotAtAll) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vok-log-full-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "vok232.log").string();
  { std::ofstream(path) << "2026-12-25T03:39:17Z read NOTE: 12 bytes\n"; }
  // The size limit holds for a whole process, and a lowered hard limit cannot be raised again
  // without privilege, so it is set in a child and the other tests are spared.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file already holds 41 bytes and the new line needs 43 with its line end, so 60 lets just
    // 19 of them in. SIGXFSZ is ignored because it would otherwise kill the child before the write
    // could return an error.
    const rlimit limit{60, 60};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    PosixEventLog log(path);
    std::string why;
    // Exit code 1 means that the append claimed success, 2 that it failed with another reason, 0
    // that it failed as expected. _exit() keeps the child from running the test program's own exit
    // work.
    const bool first = log.append("2026-12-25T03:39:18Z command .DIR and more", why);
    ::_exit(first ? 1 : why.find("(disk full?)") == std::string::npos ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Opens the file anew at each call, so it sees what the child and the later append left there.
  auto content = [&] {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  // The 19 bytes that fitted must be gone again, leaving the earlier line as it was.
  EXPECT_EQ(content(), "2026-12-25T03:39:17Z read NOTE: 12 bytes\n");

  { std::ofstream(path, std::ios::app) << "torn by someone else"; }
  // The torn text has no line end, so append() has to write one before "next" as well as after it.
  PosixEventLog log(path);
  std::string why;
  EXPECT_TRUE(log.append("next", why));
  EXPECT_EQ(content(), "2026-12-25T03:39:17Z read NOTE: 12 bytes\ntorn by someone else\nnext\n");
  std::filesystem::remove_all(dir);
}

// Only a regular file is the log: a FIFO nobody reads (which would block the station
// once its buffer filled), a directory, and links (one to a file outside, one to
// nothing) are refused at once, and nothing is written through them.
TEST(PosixEventLog, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vok-log-odd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string outside = (dir / "outside.txt").string();
  { std::ofstream(outside) << "keep\n"; }
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "dir.log");
  std::filesystem::create_symlink(outside, dir / "link.log");
  std::filesystem::create_symlink(dir / "nowhere.txt", dir / "dangling.log");
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"fifo.log", "it is a FIFO, not a regular file"},
      {"dir.log", "Is a directory"},
      {"link.log", "it is a symbolic link, which the log is never written through"},
      {"dangling.log", "it is a symbolic link, which the log is never written through"},
  };
  alarm(60);  // a write that waited for a reader would hang here
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixEventLog log((dir / c.name).string());
    for (int i = 0; i < 2000; ++i) {  // far more than a FIFO's buffer holds
      std::string why;
      ASSERT_FALSE(log.append("2026-12-25T03:39:18Z command .HELP " + std::string(80, 'x'), why));
      ASSERT_EQ(why, c.why);
    }
  }
  alarm(0);
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vok::test
