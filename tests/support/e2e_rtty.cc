// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/e2e_rtty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/bytes.h"
#include "support/harness_io.h"

namespace vok::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Appends what fd holds to log, and closes fd once that side has ended.
void drainInto(int& fd, std::string& log) {
  // A finished pipe has to leave the poll set: it would report its hang-up at once each time, and
  // the waits would spin.
  if (fd >= 0 && !readAvailable(fd, log)) closeFd(fd);
}

// %g drops trailing zeros, so 20.0 is passed as "20" and 0.5 as "0.5".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

RttyRun::RttyRun(StationRun& station) : station_(station), dir_(makeScratchDir("vok-rtty")) {
  programs_[kLink].name = "audio link";
  programs_[kController].name = "controller";
  programs_[kTerminal].name = "terminal";
}

RttyRun::~RttyRun() {
  // Closing the pipe gives the terminal its end of input. The programs then stop in the reverse
  // order of their start, so the audio link outlives the two that connect to it. One that await()
  // has already reaped has pid -1 and is passed over.
  closeFd(terminalIn_);
  for (int i = 2; i >= 0; --i) {
    Child& c = programs_[i];
    if (c.pid > 0) killAndReap(c.pid, SIGTERM);
    closeFd(c.outFd);
    closeFd(c.errFd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void RttyRun::writeStationConfig(const std::string& callsign) const {
  station_.writeFile("vok232.cfg", stationConfig(callsign, linkPath()));
}

bool RttyRun::spawn(Child& child, std::vector<std::string> words, int* stdinPipe) {
  int out[2], err[2];
  // Close-on-exec keeps the harness's pipe ends, also those of programs started earlier, out of
  // the new program. The dup2() copies do not carry the flag and survive as its standard streams.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe2");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  child.pid = ::fork();
  if (child.pid < 0) {
    failure_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child.pid == 0) {
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) _exit(126);
    // Without a pipe the program keeps the harness's own standard input.
    if (stdinPipe && ::dup2(stdinPipe[0], STDIN_FILENO) < 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The write ends were closed just above, so the pipes reach end of file once the program, and
  // whatever inherited its streams, is gone.
  child.outFd = out[0];
  child.errFd = err[0];
  setNonBlocking(child.outFd);
  setNonBlocking(child.errFd);
  return true;
}

// Each program is awaited before the next one starts: the controller needs the audio link's
// socket, and it has to be connected first to be peer 0, with the terminal as peer 1. On failure
// the programs already running are left to the destructor.
bool RttyRun::start(double snrDb, double speed, const std::string& channel) {
  const std::string socket = dir_ + "/air";
  if (!spawn(programs_[kLink],
             {VOK_AUDIOLINK, "--socket", socket, "--snr", number(snrDb), "--speed", number(speed),
              "--channel", channel, "--verbose"},
             nullptr) ||
      !await(programs_[kLink], false, "audio link: " + socket + "\n", kEventTimeout)) {
    return false;
  }
  if (!spawn(programs_[kController],
             {VOK_SOUNDCTL, "--link", linkPath(), "--audio-link", socket, "--publish", airSocket(),
              "--verbose"},
             nullptr) ||
      !await(programs_[kController], false, "link: " + linkPath() + "\n", kEventTimeout) ||
      !await(programs_[kLink], true, "peer 0 connected", kEventTimeout)) {
    return false;
  }
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) fail("pipe2");
  const bool started =
      spawn(programs_[kTerminal], {VOK_RTTYTERM, "--audio-link", socket, "--verbose"}, in);
  ::close(in[0]);
  // Stored even when the spawn failed, so that the destructor closes it.
  terminalIn_ = in[1];
  return started && await(programs_[kLink], true, "peer 1 connected", kEventTimeout);
}

void RttyRun::typeLine(const std::string& line) {
  const std::string bytes = line + "\n";
  // The pipe is blocking, so a count short of the whole line is treated as a failure and not
  // continued.
  if (::write(terminalIn_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fail("type at the terminal");
  }
}

void RttyRun::pump(milliseconds timeout) {
  std::vector<pollfd> fds;
  for (const Child& c : programs_) {
    for (int fd : {c.outFd, c.errFd}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
  }
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
    fail("poll");
  }
  for (Child& c : programs_) {
    drainInto(c.outFd, c.out);
    drainInto(c.errFd, c.err);
  }
  // The station is drained on every pass too, or it could block on a full terminal while a test
  // waits for one of the other programs. This may also reap it, but its end does not fail the wait
  // here; it shows in report().
  station_.drainFor(milliseconds(1));
}

bool RttyRun::await(Child& child, bool errors, const std::string& text, milliseconds timeout) {
  std::string& log = errors ? child.err : child.out;
  std::size_t& cursor = errors ? child.errCursor : child.outCursor;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const std::size_t at = log.find(text, cursor); at != std::string::npos) {
      cursor = at + text.size();
      return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      failure_ = "no \"" + visible(text) + "\" from the " + child.name + " (" +
                 (errors ? "stderr" : "stdout") + ") within " + std::to_string(timeout.count()) +
                 " ms";
      return false;
    }
    // The end of any of the three programs fails the wait, whichever one was awaited, since the
    // audio path needs them all.
    for (const Child& c : programs_) {
      int status = 0;
      if (c.pid > 0 && ::waitpid(c.pid, &status, WNOHANG) == c.pid) {
        // This is the raw wait status, not the exit code: a program that could not be executed
        // exits with 127 and shows as 127 * 256 = 32512.
        failure_ = "the " + c.name + " ended (status " + std::to_string(status) +
                   ") while waiting for \"" + visible(text) + "\"";
        // The pid is free for reuse after the wait, so the destructor must not signal it.
        const_cast<Child&>(c).pid = -1;
        return false;
      }
    }
    // The poll in pump() does not watch the station, so slices of at most 10 ms keep its output
    // moving.
    pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now), milliseconds(10)));
  }
}

bool RttyRun::awaitHeard(const std::string& text, milliseconds timeout) {
  return await(programs_[kTerminal], false, text, timeout);
}

bool RttyRun::awaitController(const std::string& text, milliseconds timeout) {
  return await(programs_[kController], true, text, timeout);
}

// Shows the streams in full, including what earlier waits have moved past.
std::string RttyRun::report() const {
  std::string r = failure_ + "\n";
  for (const Child& c : programs_) {
    r += "--- " + c.name + " stdout:\n" + visible(c.out) + "\n--- " + c.name + " stderr:\n" +
         visible(c.err) + "\n";
  }
  return r + station_.report();
}

}  // namespace vok::test
