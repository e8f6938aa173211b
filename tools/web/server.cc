// SPDX-License-Identifier: GPL-3.0-or-later
#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vok::web {
namespace {

using Clock = std::chrono::steady_clock;

// Serves each accepted connection on one pool thread, from admission to close.
// process_and_close_socket counts the connection under its address, then loops over its requests,
// reading them through a ConnectionStream whose deadline and byte allowance are set anew for the
// headers and again for the body. Every wait on a socket goes through poll with a deadline, so a
// silent peer cannot hold a thread for good. The counts are shared by the threads under one mutex,
// while this variable is per thread: it holds the socket being served, so that a handler can ask
// whether its client is still there.
thread_local int tConnection = -1;

// What is left, as a timeout for poll. A deadline already past gives 0, which makes poll return at
// once; a negative number would make it wait without end.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

// Waits until `fd` has `events` or `deadline` passes; false on the deadline or an error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisecondsUntil(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    // A signal only interrupts the wait: the next round works out the time left again, so repeated
    // signals do not push the deadline back.
    if (n == 0 || errno != EINTR) return false;
  }
}

// The numeric address without its port, so that connections from one host share a key. An unknown
// family, or a struct left zeroed, gives an empty string.
std::string addressOf(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

// A connection read with deadlines and bounds, for one request at a time.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(int fd) : fd_(fd) {}

  // The next request: its line and headers must be in by `headers`.
  void nextRequest(Clock::time_point headers) {
    // Bytes already in the buffer are kept: a client may send its next request before the last one
    // is answered.
    deadline_ = headers;
    left_ = WebServer::kMaxHeaderBytes;
  }
  // Its headers are in: the body must follow by `deadline`.
  void body(Clock::time_point deadline) {
    // The first read may have brought part of the body along with the headers. Those bytes were
    // charged to the header allowance, and the full body allowance starts here for what is still
    // to be received.
    deadline_ = deadline;
    left_ = WebServer::kMaxBodyBytes;
  }
  bool buffered() const { return at_ < end_; }

  bool is_readable() const override { return buffered() || waitFor(fd_, POLLIN, deadline_); }
  bool is_writable() const override {
    // waitFor also reports a hung-up or failed socket as ready, so the client is checked as well
    // before more is produced for it.
    return waitFor(fd_, POLLOUT, Clock::now() + WebServer::kWriteWait) && !clientGone(fd_);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      // The allowance is charged as bytes arrive, not as they are handed out. With 32768 bytes for
      // the headers, eight full buffers of 4096 use it up, and the ninth receive is refused here.
      if (left_ == 0 || !waitFor(fd_, POLLIN, deadline_)) return -1;
      const ssize_t n = ::recv(fd_, buffer_, std::min(sizeof buffer_, left_), MSG_DONTWAIT);
      if (n <= 0) return n == 0 ? 0 : -1;
      left_ -= static_cast<std::size_t>(n);
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    // Hands out no more than is buffered, so a read may be short: with 30 bytes left, a call for
    // 100 returns 30, and the next call goes to the socket.
    const std::size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!waitFor(fd_, POLLOUT, Clock::now() + WebServer::kWriteWait)) return -1;
    // May take fewer bytes than `size`; the result says how many. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE, which would end the program.
    return ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { peer(ip, port, true); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { peer(ip, port, false); }
  socket_t socket() const override { return fd_; }

 private:
  void peer(std::string& ip, int& port, bool remote) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int got = remote ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                           : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // On failure `ip` and `port` keep what the caller put in them.
    if (got != 0) return;
    ip = addressOf(a);
    port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }

  int fd_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t left_ = 0;  // bytes this part of the request may still bring
  char buffer_[4096];
  std::size_t at_ = 0, end_ = 0;
};

}  // namespace

int currentConnection() { return tConnection; }

// Looks without waiting and without consuming anything, so a handler can call it between writes. A
// client that has shut only its sending side counts as gone too.
bool clientGone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  char byte;
  // Readable can mean data or the end of the stream. Peeking tells them apart: 0 is the end, while
  // 1 is a byte of a further request, which stays in place for the stream to read.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

WebServer::WebServer() {
  // A connection holds its thread until it closes, so 64 admitted ones leave 8 of the 72 threads
  // to turn others away. The server takes ownership of the pool.
  new_task_queue = [] { return new httplib::ThreadPool(kMaxOpen + 8); };
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_payload_max_length(kMaxBodyBytes);
}

int WebServer::listenOn(const std::string& address, int port, std::string& why) {
  const int got = port == 0 ? bind_to_any_port(address) : (bind_to_port(address, port) ? port : -1);
  if (got > 0) {
    // cpp-httplib's backlog is 5: a browser opening its connections at once, or a few
    // clients more, would wait a second for the SYN sent again.
    ::listen(svr_sock_, kMaxOpen);
    return got;
  }
  // cpp-httplib says only that it failed: the same bind again tells why.
  addrinfo hints{};
  // AI_NUMERICHOST keeps this from asking a name server, but it also refuses names, which is why
  // "localhost" is replaced by its number below.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* info = nullptr;
  const std::string service = std::to_string(port);
  why = "not an address of this machine";
  if (::getaddrinfo(address == "localhost" ? "127.0.0.1" : address.c_str(), service.c_str(), &hints,
                    &info) == 0) {
    const int fd = ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // errno is read straight after bind, before close can change it.
    if (fd >= 0 && ::bind(fd, info->ai_addr, info->ai_addrlen) != 0)
      why = errno == EADDRINUSE ? "the port is in use (another vok232-web, or another program)"
                                : std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(info);
  }
  return -1;
}

// Checks and counts under one lock, so two threads cannot both take the last place. Each true must
// be paired with one release of the same address; a false has counted nothing.
bool WebServer::admit(const std::string& address) {
  std::lock_guard lock(m_);
  // Looking up a new address adds it with a count of 0, but 0 is under the limit, so it is counted
  // at once and no empty entry stays behind.
  if (open_ >= kMaxOpen || perAddress_[address] >= kMaxPerAddress) return false;
  ++open_;
  ++perAddress_[address];
  return true;
}

void WebServer::release(const std::string& address) {
  std::lock_guard lock(m_);
  --open_;
  // Dropping an address at zero keeps the map to those with a connection open, so it does not grow
  // with every visitor.
  if (--perAddress_[address] == 0) perAddress_.erase(address);
}

bool WebServer::process_and_close_socket(socket_t sock) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len);
  // Taken once and kept, so release gets the very key that admit counted, even when the peer can
  // no longer be asked.
  const std::string address = addressOf(peer);
  if (!admit(address)) {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
        "Retry-After: 2\r\nConnection: close\r\n\r\nToo many connections.";
    ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  tConnection = sock;
  ConnectionStream stream(sock);
  bool served = true;
  for (std::size_t count = 0; count < keep_alive_max_count_ && is_running(); ++count) {
    const auto start = Clock::now();
    // Both waits run from the same start: a client whose first byte comes after 4 seconds has 6 of
    // the 10 left for the rest of its headers.
    stream.nextRequest(start + kHeaderDeadline);
    // The buffer is checked first because poll sees only what is still in the kernel: a request
    // already read into the stream would otherwise wait for bytes that need not come.
    if (!stream.buffered() && !waitFor(sock, POLLIN, start + kIdleWait)) break;
    bool closed = false;
    // The flag tells the library that this is the last request allowed here. The callback runs
    // once the headers are parsed and before the body is read, which is the moment to change the
    // deadline.
    served = process_request(
        stream, count + 1 == keep_alive_max_count_, closed,
        [&stream](httplib::Request&) { stream.body(Clock::now() + kBodyDeadline); });
    if (!served || closed) break;
  }
  // The thread goes back to the pool, and the number may soon belong to another connection, so it
  // is forgotten before the socket is closed.
  tConnection = -1;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // After the close, so that a place is given away only once its socket is gone.
  release(address);
  return served;
}

}  // namespace vok::web
