// SPDX-License-Identifier: GPL-3.0-or-later
// What a running process has cost so far, from /proc, for the benchmarks' wake-up and
// CPU figures: read twice, the difference over the wall time between is the cost.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace vok::test {

struct Usage {
  std::chrono::steady_clock::time_point wall;  // when it was read
  double runMs = 0;                            // scheduler run time of all threads
  long wakeUps = 0;                            // voluntary context switches of all threads
};

// The usage of every thread of `pid` now; zeros but the time when it cannot be read.
Usage usageOf(pid_t pid);

}  // namespace vok::test
