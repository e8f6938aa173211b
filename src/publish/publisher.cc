// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/publisher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/posix/fd_reserve.h"

namespace vok {
namespace {

constexpr std::int64_t kAcceptEveryNs = 100'000'000;
// A reader's share of the kernel's buffer: a page that is busy for a moment loses
// nothing; one that stops reading stops costing anything once it is full.
constexpr int kSendBuffer = 256 * 1024;

// The coarse clock moves in steps of a kernel tick, which is fine enough for a 100 ms interval and
// cheaper to read than the precise one.
std::int64_t coarseNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Whether a publisher listens on the socket at `addr`: it takes a connection, or its
// queue is full. A socket nobody listens on refuses at once.
bool answers(const sockaddr_un& addr, std::string& why) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return true;  // cannot tell: the socket is not taken
  }
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  if (connected == 0 || err == EAGAIN || err == EINPROGRESS) return true;
  if (err == ECONNREFUSED || err == ENOENT) return false;
  why = std::strerror(err);
  return true;
}

}  // namespace

Publisher::Publisher(std::string path, std::size_t maxReaders)
    : path_(std::move(path)), maxReaders_(maxReaders) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof addr.sun_path)
    throw PublishError("publish socket " + path_ + ": the path is empty or too long");
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode))
      throw PublishError("publish socket " + path_ + ": a file that is not a socket is there");
    std::string why;
    if (answers(addr, why))
      throw PublishError("publish socket " + path_ +
                         (why.empty() ? ": another program is publishing there"
                                      : ": cannot tell whether another program is publishing "
                                        "there: " +
                                            why));
    ::unlink(path_.c_str());  // left by a run that ended without removing it
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw PublishError("publish socket: " + std::string(std::strerror(errno)));
  const mode_t before = ::umask(0117);
  const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bindErrno = errno;
  ::umask(before);
  if (bound != 0 || ::listen(listenFd_, 8) != 0) {
    const std::string why = std::strerror(bound != 0 ? bindErrno : errno);
    ::close(listenFd_);
    throw PublishError("publish socket " + path_ + ": " + why);
  }
}

Publisher::~Publisher() {
  for (const int fd : readers_) ::close(fd);
  ::close(listenFd_);
  ::unlink(path_.c_str());
}

void Publisher::setGreeting(std::function<std::vector<std::string>()> greeting) {
  greeting_ = std::move(greeting);
}

void Publisher::setNotice(std::function<void(const std::string&)> notice) {
  notice_ = std::move(notice);
}

void Publisher::publish(std::string_view record) {
  takeInReaders();
  for (std::size_t i = 0; i < readers_.size();) {
    if (sendTo(readers_[i], record)) {
      ++i;
    } else {
      ::close(readers_[i]);
      readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Said after the record is out: the notice may publish (the log is published).
  if (!pendingNotice_.empty()) {
    const std::string text = std::move(pendingNotice_);
    pendingNotice_.clear();
    if (notice_) notice_(text);
  }
}

void Publisher::refuse(const std::string& why) {
  ++refused_;
  if (refusing_) return;
  refusing_ = true;
  refusedAt_ = readers_.size();
  pendingNotice_ = "publish socket " + path_ + ": " + why + "; further readers are refused";
}

void Publisher::takeInReaders() {
  const std::int64_t now = coarseNow();
  if (lastAcceptNs_ != 0 && now - lastAcceptNs_ < kAcceptEveryNs) return;
  lastAcceptNs_ = now;
  for (;;) {
    const Accepted client = acceptClient(listenFd_);
    if (client.refused) {
      refuse("no descriptors to spare for another reader");
      continue;
    }
    const int fd = client.fd;
    if (fd < 0) return;  // nobody else waits; or accept failed: try at the next look
    if (readers_.size() >= maxReaders_) {
      ::close(fd);
      refuse(std::to_string(maxReaders_) + " readers already");
      continue;
    }
    // Room again, and the readers down to half what they were: refusing would be news.
    if (refusing_ && readers_.size() <= refusedAt_ / 2) refusing_ = false;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    bool alive = true;
    if (greeting_)
      for (const std::string& r : greeting_())
        if (!(alive = sendTo(fd, r))) break;
    if (alive)
      readers_.push_back(fd);
    else
      ::close(fd);
  }
}

// False when the reader has gone; a full buffer only loses the record.
bool Publisher::sendTo(int fd, std::string_view record) {
  // A packet socket takes a record whole or not at all, so there is no partial send to resume.
  // MSG_NOSIGNAL turns a vanished reader into an error return instead of SIGPIPE.
  if (::send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return true;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EMSGSIZE) {
    ++lost_;
    return true;
  }
  return false;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall under 0x20;
    // they pass through unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace vok
