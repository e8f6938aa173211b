// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vok {

namespace {

// A wait is never cut shorter than this, whatever the watchdog asks: a loop pass
// (5 ms) must still fit in one.
constexpr std::uint64_t kShortestWaitNanos = 10000000;

std::uint64_t monotonicNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// The watchdog's interval in microseconds, when it is meant for this process: 0 when
// WATCHDOG_USEC is missing or not a number, or WATCHDOG_PID names another process.
std::uint64_t watchdogUsec() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (usec == nullptr || *usec == '\0') return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(usec, &end, 10);
  if (*end != '\0') return 0;
  const char* pid = std::getenv("WATCHDOG_PID");
  if (pid != nullptr && *pid != '\0' && std::strtol(pid, nullptr, 10) != ::getpid()) return 0;
  return value;
}

}  // namespace

PosixServiceNotifier::PosixServiceNotifier() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || (path[0] != '/' && path[0] != '@')) return;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof(address_.sun_path)) return;
  address_.sun_family = AF_UNIX;
  std::memcpy(address_.sun_path, path, length);
  if (path[0] == '@') address_.sun_path[0] = '\0';  // the abstract namespace
  addressLength_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  const std::uint64_t usec = watchdogUsec();
  if (usec > 0) {
    feedEveryNanos_ = usec * 1000 / 4;
    longestWait_ = std::max(feedEveryNanos_, kShortestWaitNanos);
  }
}

PosixServiceNotifier::~PosixServiceNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

void PosixServiceNotifier::send(const std::string& message) {
  if (fd_ < 0) return;
  // Never waits: a manager whose queue is full loses this message, not the station its
  // time.
  (void)::sendto(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address_), addressLength_);
}

void PosixServiceNotifier::ready() {
  if (readySent_) return;
  readySent_ = true;
  send("READY=1");
}

void PosixServiceNotifier::status(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');  // one message field, one line
  send("STATUS=" + line);
}

void PosixServiceNotifier::alive() {
  if (feedEveryNanos_ == 0) return;
  const std::uint64_t now = monotonicNanos();
  if (fedOnce_ && now - lastFeedNanos_ < feedEveryNanos_) return;
  fedOnce_ = true;
  lastFeedNanos_ = now;
  send("WATCHDOG=1");
}

}  // namespace vok
