// SPDX-License-Identifier: GPL-3.0-or-later
// What a service manager sees of the station: that it is up, a one-line status, and a
// watchdog that the station's own waits keep fed.
//
// How it works: the station's loop tells the notifier when it is ready (the title
// screen passed, waiting for a logon), what it is doing (a status line, as
// `systemctl status` shows it), and that it is alive, from the waits that every loop
// and every paced character passes through (WatchdogWaiter). A station whose loop
// stops passing through a wait (a loop that spins, a write that blocks for ever)
// stops feeding the watchdog, and the service manager restarts it.
//
// Failures: none. A manager that is not there, or a message it does not take, changes
// nothing of the station.
#pragma once

#include <cstdint>
#include <string>

namespace vok {

class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;

  // The station is up: the title screen is passed. Calls after the first change nothing.
  virtual void ready() = 0;

  // The status line, e.g. "Waiting for logon".
  virtual void status(const std::string& text) = 0;

  // The station's loop is alive. Called before every wait: the notifier sends no more
  // often than the watchdog needs.
  virtual void alive() = 0;

  // The longest a wait may block between two alive() calls, in nanoseconds, so that
  // the watchdog is fed in time; kNoWatchdog when there is none.
  virtual std::uint64_t longestWait() const = 0;
};

inline constexpr std::uint64_t kNoWatchdog = UINT64_MAX;

}  // namespace vok
