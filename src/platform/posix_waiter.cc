#include "platform/posix_waiter.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "platform/terminal.h"

namespace vok {

int ticksToMs(std::uint32_t ticks) {
  const std::uint64_t ms = static_cast<std::uint64_t>(ticks) * 65536000u / 1193180u;
  if (ms < 1) return 1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void PosixWaiter::sleepTicks(std::uint32_t ticks) { wait(serial_, nullptr, ticksToMs(ticks)); }

void PosixWaiter::pausePass() {
  if (wait(serial_, keyboard_, 0)) return;
  const timespec pause{0, kPassPauseMs * 1000000L};
  if (nanosleep(&pause, nullptr) != 0) throwIfStopRequested();
}

bool PosixWaiter::wait(Pollable* first, Pollable* second, int ms) {
  // Plain poll, not ppoll: a stop signal wakes it through the wake-up pipe, and a test
  // clock that speeds up the station (libfaketime) scales poll's timeout.
  pollfd fds[3];
  Pollable* owners[3];
  nfds_t count = 0;
  for (Pollable* p : {first, second}) {
    if (p == nullptr || p->pollFd() < 0) continue;
    fds[count] = pollfd{p->pollFd(), POLLIN, 0};
    owners[count] = p;
    ++count;
  }
  if (stopWakeFd() >= 0) {
    fds[count] = pollfd{stopWakeFd(), POLLIN, 0};
    owners[count] = nullptr;
    ++count;
  }

  throwIfStopRequested();
  const int ready = poll(fds, count, ms);
  const int err = errno;
  if (ready < 0) {
    if (err == EINTR) {
      throwIfStopRequested();
      return false;  // another signal: the caller looks again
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
