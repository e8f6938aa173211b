// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vok::test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

NotifySocket::NotifySocket() {
  char dir[] = "/tmp/vok-notify-XXXXXX";
  if (::mkdtemp(dir) == nullptr) fail("mkdtemp");
  dir_ = dir;
  // The socket gets a fresh directory to itself, so bind meets no older file of that name. The
  // destructor unlinks the socket first because rmdir removes only an empty directory.
  path_ = dir_ + "/notify";
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) fail("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
}

NotifySocket::~NotifySocket() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

// Drains the socket before it looks at the clock, so even a zero wait takes in what is already
// queued. It does not return at the first arrival but uses up the whole of `wait`.
void NotifySocket::collect(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero counts as a notification too: on a datagram socket it means an empty message, not the
    // end.
    if (n >= 0) {
      received_.push_back({std::chrono::steady_clock::now(), std::string(buf, n)});
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) fail("recv");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

// The search position outlives the call, so each notification is looked at once. After "READY=1"
// and "WATCHDOG=1" have come, awaiting "READY=1" leaves looked_ at 1; awaiting "WATCHDOG=1" then
// succeeds at once, and awaiting it again needs a new one. Entries passed over without a match are
// not searched again.
bool NotifySocket::await(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; looked_ < received_.size(); ++looked_) {
      if (received_[looked_].text.find(text) != std::string::npos) {
        ++looked_;
        return true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // collect uses its whole wait, so short slices let a match be seen within about 50 ms instead
    // of at the timeout.
    collect(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                     std::chrono::milliseconds(50)));
  }
}

std::vector<std::chrono::steady_clock::time_point> NotifySocket::feeds() const {
  std::vector<std::chrono::steady_clock::time_point> at;
  for (const Notification& n : received_)
    if (n.text == "WATCHDOG=1") at.push_back(n.at);
  return at;
}

}  // namespace vok::test
