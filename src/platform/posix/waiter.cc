// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "terminal/terminal.h"

namespace vok {

namespace {

constexpr std::uint64_t kNanosPerMs = 1000000;

std::uint64_t monotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

void PosixWaiter::sleepNanos(std::uint64_t nanos) { wait(serial_, nullptr, nanos); }

std::uint64_t PosixWaiter::awaitInput(std::uint64_t nanos) {
  const std::uint64_t start = monotonicNanos();
  wait(serial_, keyboard_, std::min<std::uint64_t>(nanos, kLongestWaitMs * kNanosPerMs));
  return monotonicNanos() - start;
}

bool PosixWaiter::wait(Pollable* first, Pollable* second, std::uint64_t nanos) {
  const std::uint64_t deadline = monotonicNanos() + nanos;
  // The whole milliseconds in poll, watching the devices...
  int ms = static_cast<int>(std::min<std::uint64_t>(nanos / kNanosPerMs, kLongestWaitMs));
  for (Pollable* p : {first, second})
    if (p != nullptr && p->pollFd() >= 0 && p->decidesWithinMs() >= 0)
      ms = std::min(ms, p->decidesWithinMs());
  if (poll(first, second, ms)) return true;
  // ...and the rest in a sleep to the deadline itself (an absolute clock_nanosleep, which a
  // sped-up test clock scales too): a relative nanosleep of the rest now and then woke
  // milliseconds late, and a paced character with it.
  const std::uint64_t now = monotonicNanos();
  if (now >= deadline || ms < static_cast<int>(nanos / kNanosPerMs)) return false;
  const timespec until{static_cast<time_t>(deadline / 1000000000u),
                       static_cast<long>(deadline % 1000000000u)};
  if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) throwIfStopRequested();
  return false;
}

bool PosixWaiter::poll(Pollable* first, Pollable* second, int ms) {
  // Plain poll, not ppoll: a stop signal wakes it through the wake-up pipe, and a test
  // clock that speeds up the station (libfaketime) scales poll's timeout.
  pollfd fds[4];
  Pollable* owners[4];
  nfds_t count = 0;
  for (Pollable* p : {first, second, control_}) {
    if (p == nullptr || p->pollFd() < 0) continue;
    fds[count] = pollfd{p->pollFd(), p->pollEvents(), 0};
    owners[count] = p;
    ++count;
  }
  if (stopWakeFd() >= 0) {
    fds[count] = pollfd{stopWakeFd(), POLLIN, 0};
    owners[count] = nullptr;
    ++count;
  }

  throwIfStopRequested();
  const int ready = ::poll(fds, count, ms);
  const int err = errno;
  if (ready < 0) {
    if (err == EINTR) {
      throwIfStopRequested();
      return true;  // another signal: the caller looks again
    }
    throw Failure(code::kDeviceFault, std::string("waiting for input: ") + std::strerror(err));
  }
  throwIfStopRequested();
  bool input = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents != 0 && owners[i] != nullptr) {
      owners[i]->onReadable();
      input = true;
    }
  }
  return input;
}

}  // namespace vok
