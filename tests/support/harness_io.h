// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end harnesses (e2e.h, e2e_standin.h) share: descriptors, scratch
// directories, whole files, a free port, the time texts of a transcript and the
// station's vok232.cfg.
//
// Failures: fail() and the helpers that call it throw std::runtime_error naming what
// failed and the system's answer (errno).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace vok::test {

[[noreturn]] void fail(const std::string& what);

// Closes fd when open and marks it closed (-1).
void closeFd(int& fd);
void setNonBlocking(int fd);
void setCloseOnExec(int fd);

// Sends `sig` to the child `pid` and waits until it has ended.
void killAndReap(pid_t pid, int sig);

// A fresh directory under the system's temporary directory, named `prefix`-XXXXXX.
std::string makeScratchDir(const std::string& prefix);

// Appends what the non-blocking fd holds to `log` without waiting. False when that side
// has ended (end of file or an error), true while it may bring more.
bool readAvailable(int fd, std::string& log);

// A time text hh:mm:ss, or a date text mm-dd-yyyy, at `at` of `s`.
bool isTimeText(const std::string& s, std::size_t at);
bool isDateText(const std::string& s, std::size_t at);

// The path of the program `name` in the folder of the program running (the build
// folder, for the benchmarks); `name` alone when that cannot be found.
std::string besideThisProgram(const char* name);

// A whole file's bytes; empty when it cannot be read.
std::string slurp(const std::string& path);

// A TCP port on the loopback that nobody listens on just now.
int freePort();

// vok232.cfg with the seven fields one a line and CR LF ends: `callsign`, Hiram,
// `port`, 9600, N, 8, 1.
std::string stationConfig(const std::string& callsign, const std::string& port);

// How many characters of `message` stand in `heard` whole from its start (found by its
// first ten characters); 0 when it is not there.
std::size_t heardOf(const std::string& heard, const std::string& message);

// Calls step(0), step(1), ... on a thread of its own (each step paces itself) until the
// loop is destroyed, which ends and joins it: a feed that runs beside a test.
class BackgroundLoop {
 public:
  explicit BackgroundLoop(std::function<void(int)> step)
      : thread_([this, step = std::move(step)] {
          for (int n = 0; running_; ++n) step(n);
        }) {}
  ~BackgroundLoop() {
    running_ = false;
    thread_.join();
  }
  BackgroundLoop(const BackgroundLoop&) = delete;
  BackgroundLoop& operator=(const BackgroundLoop&) = delete;

 private:
  std::atomic<bool> running_ = true;
  std::thread thread_;
};

}  // namespace vok::test
