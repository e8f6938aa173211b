// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of the real vok232 binary: its console on one pseudo-terminal, its
// serial line on another, its disk a fresh directory.
//
// How it works:
//   - StationRun makes a temporary station directory (mkdtemp, removed with all it holds
//     when the run ends) and the serial pair: a pseudo-terminal whose slave, in raw mode,
//     is the station's serial device (its path goes into vok232.cfg as the port) and
//     whose master is the controller's end, written and read by the test. The harness
//     keeps the slave open but never reads it, so the line never hangs up under the
//     station and everything the station wrote stays readable after it ends.
//   - start() runs the binary in that directory on a new console pseudo-terminal, as
//     forkpty does (openpty with an 80 x 25 window, fork, login_tty), but keeping the
//     console's slave open in the harness, so that its settings can be read at any time
//     and compared with those it started with (consoleTermiosAtStart()).
//   - Sped-up time: with fakeTime the binary runs with libfaketime preloaded at twenty
//     times real speed (FAKETIME "+0 x20"), which is what `faketime -f '+0 x20'` sets
//     up. The faketime wrapper itself is not used: it forks and waits for its child, so
//     its pid would not be the station's, a signal would not reach the station, and a
//     station ended by a signal would be reported as the wrapper's exit 1.
//   - Everything either side writes is kept (console() and serial()); every wait drains
//     both sides, so the station never blocks on a full terminal. A wait looks for its
//     text from a cursor, the end of the last text found on that side, and moves the
//     cursor past what it finds; the bytes between two cursors are then exactly what the
//     station wrote in between.
//
// Failures: the constructor and the helpers that write throw std::runtime_error naming
// the system call that failed; start() and the waits return false and leave the reason
// in report(), which also shows both transcripts for the failure message.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace vok::test {

// Start-up, exit and the replies that are not paced.
inline constexpr std::chrono::seconds kEventTimeout{20};
// A reply paced at two ticks a character: a banner is about 190 characters.
inline constexpr std::chrono::seconds kReplyTimeout{90};

// The libfaketime preload library the build found, or empty when it found none (or it
// has gone since).
std::string faketimeLibrary();

// Whether `actual` is `expected` with each "{time}" in it standing for a time text
// hh:mm:ss and each "{date}" for a date text mm-dd-yyyy; everything else must match
// byte for byte.
bool matchesWithTimes(const std::string& actual, const std::string& expected);

// How the station ended.
struct StationExit {
  bool exited = false;  // ended by returning or exit(); otherwise killed by `signal`
  int status = -1;      // the exit status when `exited`
  int signal = 0;       // the signal that killed it when not `exited`
  std::string describe() const;
};

class StationRun {
 public:
  StationRun();
  ~StationRun();
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  // The station directory and the station's serial device (the pair's slave).
  const std::string& dir() const { return dir_; }
  const std::string& serialDevice() const { return serialPath_; }

  // Writes a file of the station directory, replacing it.
  void writeFile(const std::string& name, const std::string& bytes) const;
  // A file of the station directory, or nothing when it is not there.
  std::optional<std::string> readFile(const std::string& name) const;
  // vok232.cfg with the seven fields one a line, CR LF ends, the port being the serial
  // device (or its link): `callsign`, Hiram, the device, 9600, N, 8, 1.
  void writeConfig(const std::string& callsign = "W1AW") const;

  // Unplugging: with useSerialLink the station's port is a symbolic link to the serial
  // device (before writeConfig). unplugSerial closes both ends of the pair, so the
  // station's line hangs up as an unplugged adapter's does, and removes the link;
  // replugSerial makes a new pair and the link to it again, as an adapter plugged back
  // in comes back at the same path under another device. What the station writes on
  // either pair goes to serial().
  void useSerialLink();
  void unplugSerial();
  void replugSerial();
  // The port vok232.cfg names: the link when there is one, otherwise the device.
  const std::string& serialPort() const { return serialLink_.empty() ? serialPath_ : serialLink_; }

  // Starts `binary` on the console pseudo-terminal in the station directory, under
  // libfaketime when `fakeTime`. False when it cannot (libfaketime missing, fork failed).
  bool start(const std::string& binary, bool fakeTime);
  // The arguments start() passes after the program's name (none unless set).
  void setArguments(std::vector<std::string> args) { args_ = std::move(args); }
  pid_t pid() const { return pid_; }
  // How many times faster than real time the station's clock runs under fakeTime
  // (default 20); applies to the next start().
  void setTimeSpeed(int speed) { timeSpeed_ = speed; }
  // The largest file the station may write (RLIMIT_FSIZE, as `ulimit -f` or systemd's
  // LimitFSIZE= set it), in bytes; applies to the next start().
  void setFileSizeLimit(rlim_t bytes) { fileSizeLimit_ = bytes; }
  // Lowers the running station's limit on open descriptors (its soft RLIMIT_NOFILE, as
  // `ulimit -n` or systemd's LimitNOFILE= sets it) until just `free` more can be opened.
  // False when it cannot.
  bool leaveFreeDescriptors(long free);
  // Standard error to this file (replaced) instead of the console, as a service's goes
  // to the journal; applies to the next start().
  void setStderrFile(std::string path) { stderrFile_ = std::move(path); }
  // The station's process state letter from /proc (R, S, T for stopped...), or 0 when
  // it cannot be read.
  char processState() const;
  // The station's resident memory in KiB (VmRSS in /proc), or -1 when it cannot be read.
  long residentKib() const;
  bool running() const { return pid_ > 0 && !ended_; }

  // Waits until `text` appears on that side after its cursor, then moves the cursor to
  // the end of it. False when the time passes or the station ends first.
  bool awaitConsole(const std::string& text, std::chrono::milliseconds timeout = kEventTimeout);
  bool awaitSerial(const std::string& text, std::chrono::milliseconds timeout = kEventTimeout);

  // Drains both sides for `time`: for measuring, never for waiting on the station.
  void drainFor(std::chrono::milliseconds time);

  // Keys typed at the console; bytes the controller sends on the serial line.
  void typeKeys(const std::string& keys);
  void sendSerial(const std::string& bytes);
  // Writes as much of `bytes` to the serial line as it takes now, without waiting for
  // the station to read; returns how many it took. For floods that must not block on a
  // station that has stopped reading.
  std::size_t offerSerial(const std::string& bytes);

  // Sends a signal to the station.
  void signal(int sig);

  // Waits until the station has ended; its end is then in stationExit(). False when
  // the time passes first.
  bool awaitExit(std::chrono::milliseconds timeout = kEventTimeout);
  const StationExit& stationExit() const { return exit_; }

  // Holds the console's output (as Ctrl-S holds a terminal's: tcflow TCOOFF on its
  // slave), so the station's next screen write blocks until it is released.
  void holdConsoleOutput(bool hold);

  // The console's settings now (read on its slave) and as it started.
  termios consoleTermios() const;
  const termios& consoleTermiosAtStart() const { return startTermios_; }

  // Everything the station has written to each side so far, and the cursors.
  const std::string& console() const { return console_; }
  const std::string& serial() const { return serial_; }
  std::size_t consoleCursor() const { return consoleCursor_; }
  std::size_t serialCursor() const { return serialCursor_; }
  // What the station wrote to the serial line from `from` to the serial cursor.
  std::string serialUpToCursor(std::size_t from) const;
  // When each byte of serial() was read from the line (steady clock), for timing it.
  const std::vector<std::chrono::steady_clock::time_point>& serialArrivals() const {
    return serialArrivals_;
  }

  // The reason of the last failed start or wait, then both transcripts.
  std::string report() const;

 private:
  // Reads what both sides hold, waiting at most `timeout` for the first bytes.
  void pump(std::chrono::milliseconds timeout);
  // Reaps the station when it has ended, without waiting.
  void reap();
  bool await(std::string& log, std::size_t& cursor, const std::string& text,
             std::chrono::milliseconds timeout, const char* side);
  void writeAll(int fd, const std::string& bytes, const char* what);
  // The descriptors the station has open numbered below `below`, or -1.
  long openFiles(long below) const;
  void openSerialPair();

  std::string dir_;
  int serialMaster_ = -1;
  int serialSlave_ = -1;
  std::string serialPath_;
  int consoleMaster_ = -1;
  int consoleSlave_ = -1;
  termios startTermios_{};
  pid_t pid_ = -1;
  rlim_t fileSizeLimit_ = RLIM_INFINITY;
  int timeSpeed_ = 20;
  bool ended_ = false;
  StationExit exit_;
  std::string console_;
  std::string serial_;
  std::vector<std::chrono::steady_clock::time_point> serialArrivals_;  // one per byte of serial_
  std::size_t consoleCursor_ = 0;
  std::size_t serialCursor_ = 0;
  std::string failure_;
  std::vector<std::string> args_;
  std::string stderrFile_;  // standard error's file, or empty: the console
  std::string serialLink_;  // the port as a link to the device, when useSerialLink
};

}  // namespace vok::test
