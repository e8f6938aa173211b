// How the station passes time on POSIX: it sleeps in poll on its devices.
//
// How it works: sleepTicks polls only the serial line, so keys waiting at the keyboard
// cannot make a delay spin; whatever the line receives meanwhile goes into its receive
// ring (onReadable) and the sleep ends early, which is harmless because the caller
// reads the clock again. pausePass looks at the line and the keyboard without waiting
// and, when neither has input, sleeps kPassPauseMs in nanosleep: a pass is so short that
// waking early for a key would gain nothing, and a nanosleep keeps its exact length
// under a test clock that speeds the station up (libfaketime divides a poll's whole
// milliseconds, which would turn 5 ms into 0 and the pass-counted time-outs into
// nothing). A device whose pollFd() is -1 (a line not open or hung up, a keyboard whose
// input ended) is left out; with none left the calls simply sleep their time.
//
// A stop signal ends a sleep at once: the handler also writes to a wake-up pipe that
// every poll watches (terminal.h), so a signal just before a sleep is not missed.
//
// Failures: both calls throw StopRequested once a stop signal has arrived, and
// vok::Failure 25 when the system refuses the wait itself (never expected).
#pragma once

#include <cstdint>

#include "platform/pollable.h"
#include "platform/waiter.h"

namespace vok {

// The length of `ticks` timer ticks in milliseconds, at least 1.
int ticksToMs(std::uint32_t ticks);

class PosixWaiter : public Waiter {
 public:
  // Either may be null: the serial line before it is open, or no keyboard at all.
  PosixWaiter(Pollable* serial, Pollable* keyboard) : serial_(serial), keyboard_(keyboard) {}

  // The serial line once it is open (or null once it is closed).
  void setSerial(Pollable* serial) { serial_ = serial; }

  void sleepTicks(std::uint32_t ticks) override;
  void pausePass() override;

 private:
  // Polls the given devices (either may be null) and the stop pipe for at most ms, calls
  // onReadable of each device that has input, and says whether one had any.
  bool wait(Pollable* first, Pollable* second, int ms);

  Pollable* serial_;
  Pollable* keyboard_;
};

}  // namespace vok
