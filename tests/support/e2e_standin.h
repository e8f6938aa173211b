// SPDX-License-Identifier: GPL-3.0-or-later
// The controller stand-in (vok232-standin) beside the real station for end-to-end
// runs, and a remote station on the stand-in's air.
//
// How it works:
//   - StandinRun makes a scratch directory of its own (removed with all it holds when
//     the run ends), so the stand-in's link and files never show in the station
//     directory's listing. start() runs the stand-in binary with --link <scratch>/port
//     and the arguments given, its stdout and stderr on pipes; everything it prints is
//     kept (out(), err()). The station's vok232.cfg names the link as its port.
//   - connectAir() reads the "air: 127.0.0.1:PORT" line and connects to it as the
//     remote station; what the remote hears is kept (heard()).
//   - Every wait drains the stand-in's pipes, the remote's socket and the station's
//     console and serial pair (through the StationRun given), so neither program ever
//     blocks on a full pipe or terminal. A wait looks for its text from that stream's
//     cursor and moves the cursor past what it finds, as StationRun's waits do.
//   - The destructor sends SIGTERM to a stand-in still running and reaps it.
//
// Failures: start(), connectAir() and the waits return false and leave the reason in
// report(), which also shows all the stand-in printed and the remote heard, then the
// station's report. sendAir() throws std::runtime_error naming the call that failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace vok::test {

// `bytes` with each time text hh:mm:ss replaced by "{time}", each date text mm-dd-yyyy
// by "{date}" and the right-aligned count before " bytes free" (its spaces included)
// by "{free}", so that a transcript of a run compares exactly with a golden one.
std::string masked(const std::string& bytes);

class StandinRun {
 public:
  // `station` is drained while this run waits; it must outlive this run.
  explicit StandinRun(StationRun& station);
  ~StandinRun();
  StandinRun(const StandinRun&) = delete;
  StandinRun& operator=(const StandinRun&) = delete;

  // The scratch directory, the link the station opens as its port, and a path there
  // for the stand-in's --heard file.
  const std::string& dir() const { return dir_; }
  std::string linkPath() const { return dir_ + "/port"; }
  std::string heardPath() const { return dir_ + "/heard"; }

  // Writes the station's vok232.cfg with the link as its port: `callsign`, Hiram, the
  // link, 9600, N, 8, 1, CR LF ends.
  void writeStationConfig(const std::string& callsign = "W1AW") const;

  // Runs the stand-in and waits for its "link:" line. False when it cannot.
  bool start(const std::vector<std::string>& args);

  // Connects to the air the stand-in printed and waits until the stand-in has taken
  // the connection (needs --verbose). False when it cannot.
  bool connectAir();
  // Bytes the remote station puts on the air.
  void sendAir(const std::string& bytes);

  // Waits until `text` appears after the cursor of the stand-in's stdout, its stderr
  // or what the remote heard, then moves that cursor past it.
  bool awaitOut(const std::string& text, std::chrono::milliseconds timeout);
  bool awaitErr(const std::string& text, std::chrono::milliseconds timeout);
  bool awaitHeard(const std::string& text, std::chrono::milliseconds timeout);

  // Drains every stream (the stand-in's, the remote's and the station's) for `time`: for
  // reading what has come so far at a moment of the test's, never for waiting on it.
  void drainFor(std::chrono::milliseconds time);

  // Waits until the stand-in has ended; exitStatus() is then its exit status (-1 when
  // a signal ended it).
  bool awaitExit(std::chrono::milliseconds timeout);
  int exitStatus() const { return status_; }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  const std::string& heard() const { return heard_; }
  std::size_t errCursor() const { return errCursor_; }
  std::size_t heardCursor() const { return heardCursor_; }
  // What the remote heard from `from` to the heard cursor.
  std::string heardUpToCursor(std::size_t from) const;

  std::string report() const;

 private:
  // Reads what every stream holds, waiting at most `timeout` for the first bytes, then
  // drains the station.
  void pump(std::chrono::milliseconds timeout);
  void reap();
  bool await(const std::string& log, std::size_t& cursor, const std::string& text,
             std::chrono::milliseconds timeout, const char* stream);

  StationRun& station_;
  std::string dir_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int airFd_ = -1;
  std::string out_;
  std::string err_;
  std::string heard_;
  std::size_t outCursor_ = 0;
  std::size_t errCursor_ = 0;
  std::size_t heardCursor_ = 0;
  std::string failure_;
};

}  // namespace vok::test
