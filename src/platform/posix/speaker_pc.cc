// SPDX-License-Identifier: GPL-3.0-or-later
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/posix/speaker.h"
#include "platform/posix/speaker_parts.h"

namespace vok {

using namespace speaker_parts;

PcSpeaker::PcSpeaker(int deviceFd, int bellFd) : fd_(deviceFd), bell_(bellFd) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    failed_ = true;  // no way to stop a tone on time: ring the bell instead
    return;
  }
  // The helper inherits a mask with every signal blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    stopper_ = std::thread([this] { runStopper(); });
  } catch (...) {
    failed_ = true;
  }
  // Reached after a failed thread start too, so the caller gets its own signal mask back either
  // way.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PcSpeaker::~PcSpeaker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  if (stopper_.joinable()) {
    wakeStopper();
    stopper_.join();
  }
  // The helper has been joined by now, so the device can be written without the lock.
  if (!failed_) send(0);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  ::close(fd_);
}

bool PcSpeaker::send(int hertz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = hertz;
  for (;;) {
    const ssize_t n = ::write(fd_, &event, sizeof event);
    if (n == static_cast<ssize_t>(sizeof event)) return true;
    if (n < 0 && errno == EINTR) continue;
    failed_ = true;
    return false;
  }
}

void PcSpeaker::start(int hertz, double endMs) {
  // The kernel's driver plays 20 Hz to 32767 Hz; anything else is silence.
  if (!send(hertz >= 20 && hertz <= 32767 ? hertz : 0)) return;
  // A tone ending at 1000 is due to stop at 1002. If the next one starts at 1000 and lasts 100 ms,
  // the stop moves to 1102 and no gap is heard.
  stopAtMs_ = endMs + kStopGraceMs;
  stopArmed_ = true;
  wakeStopper();
}

void PcSpeaker::beep() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) {
      start(kBeepHertz, timeline_.bookNow(unitsMs(kBeepUnits)).endMs);
      if (!failed_) return;
    }
  }
  bell_.beep();
}

void PcSpeaker::tone(int hertz, int units) {
  if (units < 1) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failed_) {
      // book may sleep through the whole earlier tone, and the helper needs the mutex meanwhile.
      lock.unlock();
      const ToneTimeline::Slot slot = timeline_.book(unitsMs(units));
      lock.lock();
      // Asked again because the helper may have found the device failed while the lock was free.
      if (!failed_) start(hertz, slot.endMs);
      if (!failed_) return;
    }
  }
  bell_.tone(hertz, units);
}

void PcSpeaker::wakeStopper() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PcSpeaker::runStopper() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_) return;
    timespec timeout{};
    timespec* wait = nullptr;  // nothing to stop: sleep until woken
    if (stopArmed_) {
      const double left = stopAtMs_ - monotonicMs();
      if (left <= 0.0) {
        if (!failed_) send(0);
        stopArmed_ = false;
        continue;
      }
      timeout = toTimespec(left);
      wait = &timeout;
    }
    // A wake that arrives between this unlock and the poll is not lost: the eventfd keeps its
    // count, so ppoll returns at once.
    lock.unlock();
    pollfd wake{wakeFd_, POLLIN, 0};
    ::ppoll(&wake, 1, wait, nullptr);
    std::uint64_t count;
    // Resets the count, merging several wakes into one pass; being non-blocking, it also returns
    // after a mere timeout.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    lock.lock();
  }
}

}  // namespace vok
