// SPDX-License-Identifier: GPL-3.0-or-later
#include "standin/air_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vok::standin {

namespace {

void makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

constexpr std::string_view kBusy = "The air is busy: another station is on. Try later.\r\n";

}  // namespace

AirPort::AirPort(int port) {
  listen_ = socket(AF_INET, SOCK_STREAM, 0);
  // Copies the errno text before close() can overwrite it. It closes the listener itself because a
  // constructor that throws never gets its destructor run. It always throws, so no caller
  // continues past it.
  const auto fail = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    if (listen_ >= 0) close(listen_);
    throw std::runtime_error(std::string(what) + " 127.0.0.1:" + std::to_string(port) + ": " +
                             reason);
  };
  if (listen_ < 0) fail("cannot open a socket for");
  const int on = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EADDRINUSE) {
      close(listen_);
      throw std::runtime_error("the air's port 127.0.0.1:" + std::to_string(port) +
                               " is in use: another stand-in (a demo already running?) or "
                               "another program has it; choose another with --air-port");
    }
    fail("cannot listen on");
  }
  if (::listen(listen_, 4) != 0) fail("cannot listen on");
  socklen_t length = sizeof address;
  // With port 0 the system chose the number, so the real one is read back from the socket.
  if (getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("cannot name the port of");
  }
  port_ = ntohs(address.sin_port);
  makeNonBlocking(listen_);
}

AirPort::~AirPort() {
  if (remote_ >= 0) close(remote_);
  close(listen_);
}

// Peeking leaves the byte queued for read(). A remote with unread text therefore still counts as
// present, even if it has closed since.
bool AirPort::remoteGone() const {
  char c;
  const ssize_t n = ::recv(remote_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  // An end of file, or a reset (a remote that closed with text of ours unread).
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string AirPort::accept() {
  const int fd = ::accept(listen_, nullptr, nullptr);
  if (fd < 0) return {};
  // A remote that hung up and at once called again finds the air free, even though its
  // hang-up has not been read yet.
  if (remote_ >= 0 && remoteGone()) dropRemote();
  if (remote_ >= 0) {
    (void)::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    return "busy";
  }
  makeNonBlocking(fd);
  remote_ = fd;
  toRemote_.clear();
  return "connected";
}

// True with `into` unchanged means nothing was waiting. Precondition: a remote is connected.
bool AirPort::read(std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(remote_, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  dropRemote();
  return false;
}

void AirPort::send(std::string_view bytes) {
  if (remote_ < 0) return;
  // A piece that does not fit is dropped whole, never cut: with 1048570 bytes queued, 6 more are
  // taken but 10 are not.
  if (toRemote_.size() + bytes.size() > kQueueMax) return;  // a remote that never reads
  toRemote_.append(bytes);
  flush();
}

void AirPort::flush() {
  while (remote_ >= 0 && !toRemote_.empty()) {
    const ssize_t n = ::send(remote_, toRemote_.data(), toRemote_.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      dropRemote();
      return;
    }
    // A short write keeps the rest in order: if 4 of 10 bytes go, the loop retries with 6.
    toRemote_.erase(0, static_cast<std::size_t>(n));
  }
}

void AirPort::hangUp(std::string_view lastWords) {
  if (remote_ < 0) return;
  toRemote_.append(lastWords);
  // What is queued goes out first, a little while at most; then an orderly end (FIN,
  // not a reset: what the remote sent and nobody read is read away first).
  const int flags = fcntl(remote_, F_GETFL);
  // In blocking mode send() waits for room; when the timeout expires it fails with EAGAIN and
  // flush() returns.
  if (flags >= 0) fcntl(remote_, F_SETFL, flags & ~O_NONBLOCK);
  const timeval patience{1, 0};
  setsockopt(remote_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  flush();
  // flush() may have dropped the remote on an error.
  if (remote_ < 0) return;
  ::shutdown(remote_, SHUT_WR);
  char buffer[4096];
  while (::recv(remote_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  dropRemote();
}

void AirPort::dropRemote() {
  if (remote_ >= 0) close(remote_);
  remote_ = -1;
  // Otherwise the next remote would get its predecessor's text.
  toRemote_.clear();
}

}  // namespace vok::standin
