// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/control_socket.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/fd_reserve.h"

namespace vok {

namespace {

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// How long new clients wait when the station has no descriptor to take one with.
constexpr std::int64_t kListenPauseNs = 1'000'000'000;

// Whether the client at `fd` has hung up.
bool hungUp(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    throw ControlSocketError("control socket " + path + ": the path is empty or too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Whether a process listens on the socket at `addr` now.
bool someoneListens(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listens =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  ::close(fd);
  return listens;
}

}  // namespace

ControlSocket::ControlSocket(std::string path, double idleSeconds)
    : path_(std::move(path)), idleNs_(static_cast<std::int64_t>(idleSeconds * 1e9)) {
  const sockaddr_un addr = addressOf(path_);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode))
      throw ControlSocketError("control socket " + path_ +
                               ": a file that is not a socket is there");
    if (someoneListens(addr))
      throw ControlSocketError("control socket " + path_ + ": another station listens there");
    ::unlink(path_.c_str());  // left by a run that ended without removing it
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0)
    throw ControlSocketError("control socket: " + std::string(std::strerror(errno)));
  // Owner only from the start: no moment in which another user could connect.
  const mode_t before = ::umask(0177);
  const int bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bindErrno = errno;
  ::umask(before);
  if (bound != 0 || ::listen(listenFd_, 8) != 0) {
    const std::string why = std::strerror(bound != 0 ? bindErrno : errno);
    ::close(listenFd_);
    throw ControlSocketError("control socket " + path_ + ": " + why);
  }
  if (::lstat(path_.c_str(), &info) == 0) inode_ = info.st_ino;
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listenFd_;
  if (epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev) != 0) {
    const std::string why = std::strerror(errno);
    if (epollFd_ >= 0) ::close(epollFd_);
    ::close(listenFd_);
    ::unlink(path_.c_str());
    throw ControlSocketError("control socket " + path_ + ": " + why);
  }
}

ControlSocket::~ControlSocket() {
  for (const Client& c : clients_) ::close(c.fd);
  ::close(epollFd_);
  ::close(listenFd_);
  // Only the file this one made: a station started since may have put its own there.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) ::unlink(path_.c_str());
}

ControlSocket::Client* ControlSocket::find(int fd) {
  for (Client& c : clients_)
    if (c.fd == fd) return &c;
  return nullptr;
}

void ControlSocket::listenFor(int fd, bool input) {
  epoll_event ev{};
  ev.events = input ? std::uint32_t{EPOLLIN} : 0u;  // 0: a hang-up or an error still wakes
  ev.data.fd = fd;
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
}

void ControlSocket::drop(int fd) {
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  std::erase_if(clients_, [fd](const Client& c) { return c.fd == fd; });
  std::erase_if(queue_, [fd](const auto& q) { return q.first == fd; });
  if (taken_ == fd) taken_ = -1;
  if (clients_.size() < kMaxControlClients) refusing_ = false;
}

void ControlSocket::dropIdle() {
  const std::int64_t now = monotonicNs();
  if (listenPausedUntil_ != 0 && now >= listenPausedUntil_) {
    listenPausedUntil_ = 0;
    listenFor(listenFd_, true);
  }
  std::vector<int> idle;
  for (const Client& c : clients_)
    if (!c.waiting && now >= c.idleUntil) idle.push_back(c.fd);
  for (const int fd : idle) drop(fd);
}

void ControlSocket::reply(int fd, const std::string& text) {
  if (::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) drop(fd);
}

void ControlSocket::acceptClients() {
  for (;;) {
    // Only with descriptors to spare for what the station must open itself.
    const Accepted accepted = acceptClient(listenFd_);
    if (accepted.refused) {
      sayRefused("no descriptors to spare for another");
      continue;
    }
    const int fd = accepted.fd;
    if (fd < 0) {
      // Out of descriptors or memory all the same: the waiting client stays in the queue,
      // and the socket is not polled for a while, so the station's waits do not spin on it.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        listenFor(listenFd_, false);
        listenPausedUntil_ = monotonicNs() + kListenPauseNs;
      }
      return;  // EAGAIN: nobody else waits
    }
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        (cred.uid != ::geteuid() && cred.uid != 0)) {
      notices_.push_back("control: a client of uid " + std::to_string(cred.uid) + " pid " +
                         std::to_string(cred.pid) +
                         " closed unanswered (only the station's user and root are taken)");
      ::close(fd);
      continue;
    }
    if (clients_.size() >= kMaxControlClients) dropIdle();
    if (clients_.size() >= kMaxControlClients) {
      const std::string busy = "refused the station takes " + std::to_string(kMaxControlClients) +
                               " control clients at once; try again";
      ::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      sayRefused(std::to_string(kMaxControlClients) + " are connected");
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    clients_.push_back(
        Client{fd, "uid " + std::to_string(cred.uid) + " pid " + std::to_string(cred.pid),
               monotonicNs() + idleNs_, false});
  }
}

void ControlSocket::sayRefused(const std::string& why) {
  if (!refusing_)
    notices_.push_back("control: a client refused, " + why + " (said once until there is room)");
  refusing_ = true;
}

void ControlSocket::readClient(int fd) {
  Client* client = find(fd);
  if (client == nullptr || client->waiting) return;
  char buffer[kMaxRequestBytes + 1];
  // MSG_TRUNC: the packet's whole length, so an overlong one is seen as such.
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    drop(fd);  // gone
    return;
  }
  std::string error;
  const std::size_t length = std::min(static_cast<std::size_t>(n), sizeof buffer);
  std::optional<ControlRequest> request =
      static_cast<std::size_t>(n) > kMaxRequestBytes
          ? (error = "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes",
             std::nullopt)
          : parseRequest(std::string_view(buffer, length), error);
  if (!request) {
    client->idleUntil = monotonicNs() + idleNs_;
    reply(fd, "error " + error);
    return;
  }
  request->peer = client->peer;
  client->waiting = true;
  listenFor(fd, false);
  queue_.emplace_back(fd, std::move(*request));
}

void ControlSocket::onReadable() {
  epoll_event events[16];
  const int n = ::epoll_wait(epollFd_, events, 16, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listenFd_) {
      acceptClients();
    } else if ((events[i].events & EPOLLIN) != 0) {
      readClient(fd);  // a hang-up with the request still to read is read first
    } else if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
      drop(fd);  // gone while its request waited: the request goes with it
    }
  }
  dropIdle();
}

std::optional<ControlRequest> ControlSocket::take() {
  dropIdle();
  while (!queue_.empty()) {
    auto [fd, request] = std::move(queue_.front());
    queue_.pop_front();
    // A client that gave up waiting has its request forgotten, never carried out.
    if (hungUp(fd)) {
      drop(fd);
      continue;
    }
    taken_ = fd;
    return request;
  }
  return std::nullopt;
}

void ControlSocket::answer(const std::string& text) {
  if (taken_ < 0) return;  // the client went after its request was taken
  const int fd = taken_;
  taken_ = -1;
  Client* client = find(fd);
  if (client == nullptr) return;
  client->waiting = false;
  client->idleUntil = monotonicNs() + idleNs_;
  listenFor(fd, true);
  reply(fd, text);
}

std::vector<std::string> ControlSocket::notices() {
  std::vector<std::string> out;
  out.swap(notices_);
  return out;
}

}  // namespace vok
