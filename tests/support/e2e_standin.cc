// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/e2e_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/harness_io.h"

namespace vok::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Ample time for the stand-in to pass on what the station wrote just before it ended.
constexpr milliseconds kPassOnTime(500);

// Reads what `fd` holds into `log` without waiting; closes it at its end.
void drain(int& fd, std::string& log) {
  // The descriptor must turn negative once closed: await() takes a negative outFd_ and errFd_ as
  // read to their end, and a later call here skips the stream.
  if (fd >= 0 && !readAvailable(fd, log)) closeFd(fd);  // the stand-in ended or dropped the remote
}

}  // namespace

// One pass from left to right, trying a time first, then a date, then a whole run of digits; other
// characters are copied. With "   1024 bytes free" the three spaces are copied at first, the run
// 1024 is found to stand before " bytes free", the spaces are taken off again, and the result is
// "{free} bytes free".
std::string masked(const std::string& bytes) {
  static const std::string kFree = " bytes free";
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (isTimeText(bytes, i)) {
      out += "{time}";
      i += 8;
    } else if (isDateText(bytes, i)) {
      out += "{date}";
      i += 10;
    } else if (std::isdigit(static_cast<unsigned char>(bytes[i]))) {
      // The run is taken whole, so its later digits are not tried as the start of a time or date.
      // A run that reaches the end of the text is fine: compare() accepts a position equal to the
      // size and finds no match.
      std::size_t end = i;
      while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
      if (bytes.compare(end, kFree.size(), kFree) == 0) {
        while (!out.empty() && out.back() == ' ') out.pop_back();  // its right-aligning
        out += "{free}";
      } else {
        out += bytes.substr(i, end - i);
      }
      i = end;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

StandinRun::StandinRun(StationRun& station) : station_(station) {
  dir_ = makeScratchDir("vok-standin");
}

StandinRun::~StandinRun() {
  if (pid_ > 0 && !ended_) killAndReap(pid_, SIGTERM);
  closeFd(outFd_);
  closeFd(errFd_);
  closeFd(airFd_);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The link's path is fixed by the constructor, so this can be called before start() has made the
// link.
void StandinRun::writeStationConfig(const std::string& callsign) const {
  station_.writeFile("vok232.cfg", stationConfig(callsign, linkPath()));
}

bool StandinRun::start(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe2");
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must outlive the execv().
  std::vector<std::string> words = {VOK_STANDIN, "--link", linkPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) {
    failure_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // dup2() gives copies without the close-on-exec flag, so just these two outlast the execv()
    // while the pipe ends themselves close. A failure here or in execv() shows up in the parent as
    // exit status 126 or 127.
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  setNonBlocking(outFd_);
  setNonBlocking(errFd_);
  // The link line ends the start. If the binary could not be run, this wait fails early with exit
  // status 127 in the report instead of sitting out the timeout.
  return awaitOut("link: " + linkPath() + "\n", kEventTimeout);
}

bool StandinRun::connectAir() {
  const std::string prefix = "air: 127.0.0.1:";
  // The second wait makes sure the line is complete: the port's digits may arrive in a later read
  // than the prefix.
  if (!awaitOut(prefix, kEventTimeout) || !awaitOut("\n", kEventTimeout)) return false;
  const std::size_t at = out_.rfind(prefix, outCursor_) + prefix.size();
  const int port = std::atoi(out_.substr(at, outCursor_ - 1 - at).c_str());

  airFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (airFd_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(airFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    failure_ = "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  setNonBlocking(airFd_);
  return awaitErr("a remote station is on the air", kEventTimeout);
}

void StandinRun::sendAir(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (airFd_ < 0) throw std::runtime_error("send to the air: the remote is not connected");
    // MSG_NOSIGNAL turns a broken connection into an error return; otherwise SIGPIPE would end the
    // test program. A send may take just part of the bytes, and one interrupted by a signal is
    // simply repeated.
    const ssize_t n = ::send(airFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pump(milliseconds(10));  // the stand-in is behind: let it read while we drain
    } else if (n < 0 && errno != EINTR) {
      fail("send to the air");
    }
  }
}

void StandinRun::pump(milliseconds timeout) {
  // poll() passes over negative descriptors, so a closed stream does not wake it at once. Its
  // results are not looked at: all three streams are drained whichever one woke it. The station's
  // output is not among them, which is why the waits here pass at most 10 ms.
  pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {airFd_, POLLIN, 0}};
  if (::poll(fds, 3, static_cast<int>(timeout.count())) < 0 && errno != EINTR) fail("poll");
  drain(outFd_, out_);
  drain(errFd_, err_);
  drain(airFd_, heard_);
  station_.drainFor(milliseconds(1));
}

void StandinRun::drainFor(milliseconds time) {
  const auto deadline = Clock::now() + time;
  do {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The time left can be negative by now, and a negative timeout would make poll() wait without
    // end. As the loop tests at its foot, a time of zero still pumps once.
    pump(std::clamp(left, milliseconds(0), milliseconds(10)));
    reap();
  } while (Clock::now() < deadline);
}

void StandinRun::reap() {
  if (pid_ <= 0 || ended_) return;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `log` must be one of the strings pump() appends to, as the search sees new text through the
// reference. On failure the cursor stays where it was and failure_ holds the reason.
bool StandinRun::await(const std::string& log, std::size_t& cursor, const std::string& text,
                       milliseconds timeout, const char* stream) {
  const auto deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> stationGone;
  for (;;) {
    const std::size_t at = log.find(text, cursor);
    if (at != std::string::npos) {
      cursor = at + text.size();
      return true;
    }
    const auto now = Clock::now();
    // Tested after the search, so text already in the log is found even with a timeout of zero.
    if (now >= deadline) {
      failure_ = "no \"" + visible(text) + "\" on the " + stream + " within " +
                 std::to_string(timeout.count()) + " ms";
      return false;
    }
    // Taken before the pump, so that giving up needs a pump made wholly after the end was seen.
    // That one also collects what was left on the air's socket.
    const bool wasEnded = ended_;
    pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now), milliseconds(10)));
    reap();
    // What this pump brought counts even if a program has ended or the time has run out; the top
    // of the loop finds it and moves the cursor.
    if (log.find(text, cursor) != std::string::npos) continue;
    // Once it has ended and its pipes are read to their end, nothing more can come.
    if (wasEnded && outFd_ < 0 && errFd_ < 0) {
      failure_ = "the stand-in ended (exit status " + std::to_string(status_) + ") before \"" +
                 visible(text) + "\" appeared on the " + stream;
      return false;
    }
    // Without the station nothing more comes, once the stand-in has passed on what the
    // station wrote last.
    if (!station_.running() && station_.pid() > 0) {
      // The grace period runs from the first round that finds the station gone. A station without
      // a pid is not taken as ended.
      if (!stationGone) stationGone = Clock::now();
      if (Clock::now() - *stationGone > kPassOnTime) {
        failure_ = "the station ended (" + station_.stationExit().describe() + ") before \"" +
                   visible(text) + "\" appeared on the " + stream;
        return false;
      }
    }
  }
}

bool StandinRun::awaitOut(const std::string& text, milliseconds timeout) {
  return await(out_, outCursor_, text, timeout, "stand-in's stdout");
}

bool StandinRun::awaitErr(const std::string& text, milliseconds timeout) {
  return await(err_, errCursor_, text, timeout, "stand-in's stderr");
}

bool StandinRun::awaitHeard(const std::string& text, milliseconds timeout) {
  return await(heard_, heardCursor_, text, timeout, "air as the remote heard it");
}

bool StandinRun::awaitExit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (reap(); !ended_; reap()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      failure_ = "the stand-in did not end within " + std::to_string(timeout.count()) + " ms";
      return false;
    }
    pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now), milliseconds(10)));
  }
  pump(milliseconds(0));  // what it printed last
  return true;
}

// `from` is an offset into heard_, such as an earlier heardCursor(). From 10 with the cursor at 25
// gives the 15 bytes 10 to 24; at or past the cursor the result is empty.
std::string StandinRun::heardUpToCursor(std::size_t from) const {
  return from < heardCursor_ ? heard_.substr(from, heardCursor_ - from) : std::string();
}

std::string StandinRun::report() const {
  std::ostringstream out;
  if (!failure_.empty()) out << failure_ << "\n";
  out << "stand-in " << (!ended_ ? "running" : "exit status " + std::to_string(status_)) << "\n";
  out << "--- stand-in stdout ---\n" << out_ << "\n";
  out << "--- stand-in stderr ---\n" << err_ << "\n";
  out << "--- heard by the remote (" << heard_.size() << " bytes) ---\n" << visible(heard_) << "\n";
  out << station_.report();
  return out.str();
}

}  // namespace vok::test
