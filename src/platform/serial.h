// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line to the controller.
//
// How it works: received bytes wait in the station's own receive ring of 512
// characters. The ring is filled from the device whenever the station polls it
// (charsWaiting, readChar) or passes time (see waiter.h); bytes that arrive while the
// ring is full are lost, and the next readChar reports the overflow. A byte received
// with a framing or break error keeps its place in the ring with its top bit set; the
// read that reaches it first fails once (code 57) and removes nothing, and the next
// read delivers it. Parity errors are not reported.
//
// When the device goes away (a hang-up: the adapter unplugged, the far end of a
// pseudo-terminal closed), what was received before stays in the ring and is read as
// usual; once the ring is empty the line reports itself lost, a Failure with lineLost
// set (code 68, lineLostFailure), from charsWaiting and from a wait that finds the
// hang-up (see pollable.h). Every write after the hang-up fails the same way at once.
//
// Every call below that fails throws vok::Failure with the code given.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vok {

// Settings of the line as the configuration gives them, already checked.
struct SerialSettings {
  std::string device;      // /dev/ttyS0, /dev/ttyS1 or an absolute device path
  int speed = 300;         // bits per second
  char parity = 'E';       // N, O, E, M or S
  int dataBits = 7;        // 5..8
  int stopBitsTimes2 = 2;  // 2 (one), 3 (one and a half) or 4 (two)

  bool operator==(const SerialSettings&) const = default;
};

inline constexpr std::size_t kReceiveRingSize = 512;

// The speeds the line takes, in bits per second, slowest first.
inline constexpr std::array<int, 11> kLineSpeeds{75,   110,  150,  300,  600,  1200,
                                                 1800, 2400, 4800, 9600, 19200};

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Number of received characters waiting in the ring, 0 to 512. Fails only when the
  // device has gone and nothing is left in the ring: the line is lost (68, lineLost).
  virtual std::size_t charsWaiting() = 0;

  // Removes and returns the oldest waiting character. Called only when charsWaiting() > 0.
  // Fails with 69 when characters were lost to a full ring since the last read, and
  // with 57 when the oldest character was damaged (the next read then delivers it).
  virtual unsigned char readChar() = 0;

  // Writes one byte once clear-to-send and data-set-ready are asserted; waits at most
  // 1000 ms for each. Fails with 24 when one is not asserted in time, and with the line
  // lost (68, lineLost) when the device has gone.
  virtual void writeByte(unsigned char byte) = 0;
};

// The port the station's one serial line is opened on: opened at start-up, closed when
// the device goes away, and opened again with the same settings when it returns.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the line with `settings`, closing one still open first. Fails with 68 when the
  // device is not there, 70 when it may not be opened, 64 for settings it does not take,
  // 24 when the controller is not ready.
  virtual SerialLine& open(const SerialSettings& settings) = 0;

  // Closes the line, if one is open. Never fails.
  virtual void close() = 0;

  // After an open: why the port's lock could not be kept in full (its lock file taken by
  // something else), a sentence for the log, or empty. The line is exclusive all the same.
  virtual std::string lockNote() const { return {}; }
};

}  // namespace vok
