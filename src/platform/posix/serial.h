// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line to the controller on a POSIX terminal device.
//
// How it works:
//   - open() opens the device non-blocking, keeps its original settings, and puts it in
//     raw mode at the configured speed, parity (mark and space through CMSPAR), data bits
//     and stop bits, with no flow control in the driver: every byte value passes
//     unchanged both ways. It raises DTR and RTS and waits up to 10000 ms for DSR.
//   - Reception: pump() takes what the kernel holds (never blocking) into the station's
//     receive ring of 512 characters, as much as the ring has room for; the rest waits
//     in the kernel's own buffer, so a burst from the far end is held back, not lost,
//     and the station's pause character (DC3) has time to act. The station pumps
//     whenever it polls the line (charsWaiting) or passes time (the waiter calls
//     onReadable when pollFd() is readable; a full ring is polled for a hang-up alone,
//     so waits do not spin on input the ring cannot take). Characters are lost only when the driver
//     itself loses them: its overrun counts (TIOCGICOUNT, on a real serial port) are
//     read at every pump, and a rise makes the next readChar fail with 69.
//   - Damaged characters: the line is read with PARMRK, so the kernel marks a damaged
//     byte as \377 \0 <byte> (a break as \377 \0 \0) and doubles a real \377.
//     ReceiveRing decodes these marks. What the kernel marks: a break always (IGNBRK and
//     BRKINT are off); a framing error only with parity N, the one setting where INPCK
//     is on. With parity O, E, M or S, INPCK stays off, since it would mark parity
//     errors just like framing errors and parity errors are not reported; a framing
//     error then arrives as an ordinary character. Overruns are only counted by the
//     kernel, never tied to a character, so they are not reported.
//   - Sending: before each byte, CTS and then DSR must each be asserted within 1000 ms.
//     A device without modem lines (TIOCMGET answers ENOTTY or EINVAL, as a
//     pseudo-terminal does) counts as always ready.
//   - Hang-up: when the device goes away (read gives 0 or EIO, or the modem lines
//     cannot be read: the far end of a pseudo-terminal closed, a USB adapter
//     unplugged), what was received stays in the ring. Once the ring is empty,
//     charsWaiting reports the line lost (lineLostFailure, code 68); every write after
//     the hang-up reports it at once. A wait's poll wakes on the hang-up itself, and
//     the wait reports the line lost then, unless that wait took in characters with
//     it: those are left for the station to read, and the next wait (which wakes at
//     once: the hung-up device stays polled) reports it whatever the ring still holds,
//     since a loop that waits again is not reading it (a reply, the page wait). So the
//     loss is noticed at once wherever the station is.
//   - The destructor restores the device's original settings and closes it.
//
// Failures are vok::Failure with the codes given at each call.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/pollable.h"
#include "platform/posix/handshake.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/port_lock.h"
#include "platform/posix/receive_ring.h"
#include "platform/serial.h"

namespace vok {

class PosixSerial : public SerialLine, public Pollable {
 public:
  static constexpr int kOpenReadyMs = 10000;  // DSR after the open
  static constexpr int kWriteReadyMs = 1000;  // CTS, then DSR, before each byte

  // Opens and sets up `settings.device`. Fails with 68 when the device is not there
  // (ENOENT, ENXIO, ENODEV) or is not a terminal, with 70 when it may not be opened,
  // with 64 when the driver does not take the settings, with 24 when DSR is not
  // asserted within 10000 ms, and with 25 on any other fault of the device. A stop
  // signal during the wait for DSR throws StopRequested (terminal.h). The device is
  // locked first (port_lock.h, its lock file in `lockDirectory`), before anything of it
  // is changed: a device another program holds fails with 68 naming the holder.
  static std::unique_ptr<PosixSerial> open(const SerialSettings& settings,
                                           const std::string& lockDirectory = kLockDirectory);

  // Restores the device's original settings and closes it.
  ~PosixSerial() override;
  PosixSerial(const PosixSerial&) = delete;
  PosixSerial& operator=(const PosixSerial&) = delete;

  // Pumps, then counts the characters waiting. Fails with the line lost once the
  // device has gone and the ring is empty; throws StopRequested once a stop signal has
  // arrived (terminal.h), and suspends the station for SIGTSTP.
  std::size_t charsWaiting() override;
  // As ReceiveRing::readChar.
  unsigned char readChar() override;
  // Fails with 24 when a handshake line is not asserted in time or the device does not
  // take the byte within 1000 ms; with the line lost when the device has gone; with 25
  // on another write error.
  void writeByte(unsigned char byte) override;

  int pollFd() const override { return fd_; }
  // POLLIN, but 0 while the ring is full: a wait then sleeps through what waits in the
  // kernel and wakes only for a hang-up.
  short pollEvents() const override { return ringFull() ? 0 : POLLIN; }
  // Takes in what arrived (takeIn); reports the line lost when the device has hung up
  // and either the ring is empty or the hang-up was known before.
  void onReadable() override;

  // Takes what the kernel holds into the ring, as much as fits. Never blocks, never fails.
  void pump();

  int fd() const { return fd_; }
  bool hungUp() const { return hungUp_; }
  // What the lock says when it could not keep its lock file (port_lock.h), or empty.
  std::string lockNote() const { return lock_ ? lock_->note() : std::string(); }

 private:
  bool ringFull() const { return ring_.room() == 0 && !hungUp_; }
  // Pumps; with the ring full, only notes whether the device has hung up.
  void takeIn();
  PosixSerial(int fd, std::string device, const termios& original, std::unique_ptr<PortLock> lock);
  HandshakeIo handshakeIo();
  int modemLines();
  void awaitWritable(std::int64_t until);  // steady ms; fails with 24 past it
  void noteDriverLosses();                 // a rise in the driver's overrun counts
  [[noreturn]] void lost() const;          // throws the line lost

  int fd_;
  std::string device_;
  termios original_;           // restored by the destructor
  bool hasModemLines_ = true;  // false on a pseudo-terminal
  bool hasLossCounts_ = true;  // the driver counts lost characters (not on a pseudo-terminal)
  long lossCount_ = -1;        // the driver's overrun counts at the last pump; -1 before
  bool hungUp_ = false;
  ReceiveRing ring_;
  std::unique_ptr<PortLock> lock_;  // released after the descriptor is closed
};

}  // namespace vok
