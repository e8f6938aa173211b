// SPDX-License-Identifier: GPL-3.0-or-later
// How the station passes time on POSIX: it blocks in poll on its devices.
//
// How it works: one poll watches the serial line, the keyboard (awaitInput only), the
// control socket (the SysOp's requests from afar, when the station takes them) and the
// stop pipe, with a timeout that runs to the caller's deadline; whatever the line
// receives meanwhile goes into its receive ring (onReadable). sleepNanos leaves the
// keyboard out, so keys waiting there cannot make a delay spin. A device whose pollFd()
// is -1 (a line not open, hung up or with a full ring; a keyboard whose input ended) is
// left out.
//
// Exact timeouts under a sped-up clock: poll takes whole milliseconds, and libfaketime,
// which speeds the station up for tests, divides them by its rate and drops what is
// left (a 15 ms poll at 20 times speed returns at once), while it scales nanosleep
// exactly, as it does clock_nanosleep; ppoll's timeout it does not scale at all. So a
// wait polls for the whole milliseconds of its time and, when that ends with no input,
// sleeps the rest (under a millisecond at real speed) in an absolute clock_nanosleep to
// its deadline on the monotonic clock: a relative sleep of the rest was now and then
// milliseconds late. A wait never ends short of its time without input, and is at most
// a timer's slack late.
//
// Idle, a wait with no deadline wakes once every kLongestWaitMs at most, so the station
// stays as quiet as any terminal program. A key sequence the keyboard holds back (a lone
// ESC that may begin a cursor key) shortens the wait to when the keyboard decides it.
//
// A stop signal ends a wait at once: the handler also writes to a wake-up pipe that
// every poll watches (terminal.h), so a signal just before a wait is not missed.
//
// Failures: both calls throw StopRequested once a stop signal has arrived, and
// vok::Failure 25 when the system refuses the wait itself (never expected).
#pragma once

#include <cstdint>

#include "platform/pollable.h"
#include "platform/waiter.h"

namespace vok {

// The longest a wait with nothing to wait for blocks before it looks again, in ms.
inline constexpr int kLongestWaitMs = 1000;

class PosixWaiter : public Waiter {
 public:
  // Either may be null: the serial line before it is open, or no keyboard at all.
  PosixWaiter(Pollable* serial, Pollable* keyboard) : serial_(serial), keyboard_(keyboard) {}

  // The serial line once it is open (or null once it is closed).
  void setSerial(Pollable* serial) { serial_ = serial; }
  // The control socket, watched by both calls: a request ends a delay early, as a
  // received character does, so the station takes it between two characters. Null: none.
  void setControl(Pollable* control) { control_ = control; }

  void sleepNanos(std::uint64_t nanos) override;
  std::uint64_t awaitInput(std::uint64_t nanos) override;

 private:
  // Waits on the devices given (and the control socket) for at most `nanos`; true when
  // one of them had input.
  bool wait(Pollable* first, Pollable* second, std::uint64_t nanos);
  // Polls the devices for at most `ms`; calls onReadable of each that has input and
  // returns true when one had.
  bool poll(Pollable* first, Pollable* second, int ms);

  Pollable* serial_;
  Pollable* keyboard_;
  Pollable* control_ = nullptr;
};

}  // namespace vok
