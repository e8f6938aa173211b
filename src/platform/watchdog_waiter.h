// SPDX-License-Identifier: GPL-3.0-or-later
// The station's waits with the watchdog fed: every wait of the station's loops (the
// loop pause) and of its paced replies (the tick waits) goes through its Waiter, so a
// Waiter that tells the notifier before each wait, and splits a wait longer than the
// notifier allows into several, feeds the watchdog exactly while the station's loop
// runs. A six-second key-up or a long reply keeps feeding it; a loop that no longer
// reaches a wait does not.
//
// A wait cut short returns early, which both calls allow (waiter.h): the tick waits
// read the clock and wait again, the loop pause counts the time that went by.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/service_notifier.h"
#include "platform/waiter.h"

namespace vok {

class WatchdogWaiter : public Waiter {
 public:
  WatchdogWaiter(Waiter& inner, ServiceNotifier& notifier) : inner_(inner), notifier_(notifier) {}

  void sleepNanos(std::uint64_t nanos) override {
    notifier_.alive();
    inner_.sleepNanos(std::min(nanos, notifier_.longestWait()));
  }

  std::uint64_t awaitInput(std::uint64_t nanos) override {
    notifier_.alive();
    return inner_.awaitInput(std::min(nanos, notifier_.longestWait()));
  }

 private:
  Waiter& inner_;
  ServiceNotifier& notifier_;
};

}  // namespace vok
