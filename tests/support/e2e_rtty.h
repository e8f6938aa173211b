// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-card controller (vok232-soundctl) beside the real station for end-to-end
// runs, with the audio link (vok232-audiolink) and the remote terminal
// (vok232-rttyterm) on the far side of it: the whole station over RTTY audio.
//
// How it works: RttyRun makes a scratch directory of its own (removed with all it
// holds when the run ends) for the controller's link and the audio link's socket.
// start() runs the audio link at the SNR given and sped up `speed` times (so RTTY keeps
// pace with a station under libfaketime), the controller on it with --link
// <scratch>/port (its air status published on <scratch>/air.sock), and the terminal on it with its
// standard input on a pipe; everything each prints is kept. typeLine() types a line at the
// terminal. Every wait drains all three programs' pipes and the station (through the StationRun
// given), so that no program ever blocks on a full pipe or terminal; a wait looks for its text from
// that stream's cursor and moves the cursor past it. The destructor sends SIGTERM to every program
// still running and reaps it.
//
// Failures: start() and the waits return false and leave the reason in report(), which
// also shows what each program printed, then the station's report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace vok::test {

class RttyRun {
 public:
  explicit RttyRun(StationRun& station);
  ~RttyRun();
  RttyRun(const RttyRun&) = delete;
  RttyRun& operator=(const RttyRun&) = delete;

  std::string linkPath() const { return dir_ + "/port"; }
  // Where the controller publishes its air status (--publish).
  std::string airSocket() const { return dir_ + "/air.sock"; }
  // vok232.cfg with the controller's link as the port: `callsign`, Hiram, the link,
  // 9600, N, 8, 1, CR LF ends.
  void writeStationConfig(const std::string& callsign = "W1AW") const;

  bool start(double snrDb, double speed, const std::string& channel = "none");
  void typeLine(const std::string& line);

  // The terminal's standard output (what the remote station heard) and the
  // controller's standard error (its --verbose trace).
  bool awaitHeard(const std::string& text, std::chrono::milliseconds timeout);
  bool awaitController(const std::string& text, std::chrono::milliseconds timeout);
  const std::string& heard() const { return programs_[kTerminal].out; }
  const std::string& controllerTrace() const { return programs_[kController].err; }

  std::string report() const;

 private:
  enum { kLink, kController, kTerminal };
  struct Child {
    std::string name;
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    std::string out, err;
    std::size_t outCursor = 0, errCursor = 0;
  };

  bool spawn(Child& child, std::vector<std::string> words, int* stdinPipe);
  void pump(std::chrono::milliseconds timeout);
  bool await(Child& child, bool errors, const std::string& text, std::chrono::milliseconds timeout);

  StationRun& station_;
  std::string dir_;
  Child programs_[3];
  int terminalIn_ = -1;
  std::string failure_;
};

}  // namespace vok::test
