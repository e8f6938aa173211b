#include "platform/posix_waiter.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "state/failure.h"

namespace vok {

int ticksToMs(std::uint32_t ticks) {
  const std::uint64_t ms = static_cast<std::uint64_t>(ticks) * 65536000u / 1193180u;
  if (ms < 1) return 1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void PosixWaiter::sleepTicks(std::uint32_t ticks) { wait(serial_, nullptr, ticksToMs(ticks)); }

void PosixWaiter::pausePass() { wait(serial_, keyboard_, kPassPauseMs); }

void PosixWaiter::wait(Pollable* first, Pollable* second, int ms) {
  pollfd fds[2];
  Pollable* owners[2];
  nfds_t count = 0;
  for (Pollable* p : {first, second}) {
    if (p == nullptr || p->pollFd() < 0) continue;
    fds[count] = pollfd{p->pollFd(), POLLIN, 0};
    owners[count] = p;
    ++count;
  }

  const sigset_t stops = stopSignalSet();
  sigset_t outside;
  pthread_sigmask(SIG_BLOCK, &stops, &outside);
  if (stopRequested()) {
    pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    throw StopRequested{stopSignal()};
  }
  const timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  const int ready = ppoll(fds, count, &timeout, &outside);
  const int err = errno;
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);

  if (ready < 0) {
    if (err == EINTR) {
      throwIfStopRequested();
      return;  // another signal: the caller looks again
    }
    throw Failure(code::kDeviceFault, std::string("waiting for input: ") + std::strerror(err));
  }
  for (nfds_t i = 0; i < count; ++i)
    if (fds[i].revents != 0) owners[i]->onReadable();
}

}  // namespace vok
