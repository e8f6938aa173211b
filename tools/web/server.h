// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP server of vok232-web: cpp-httplib, with the limits that keep one slow or
// greedy client from shutting the others out.
//
// How it works: cpp-httplib accepts each connection and hands it to a thread of its pool;
// from there WebServer serves it (process_and_close_socket). A connection is closed at
// once with a 503 when its address already has kMaxPerAddress open, or when kMaxOpen are
// open in all. Its requests are read through a stream of our own with deadlines: a request
// must begin within kIdleWait of the connection or of the last answer, its line and
// headers must be in within kHeaderDeadline of that, and its body within kBodyDeadline
// of its headers, each with a bound on its bytes; a client that misses one is dropped.
// An answer that cannot be written for kWriteWait is given up. The pool has more threads
// than kMaxOpen, so a connection over the limits is always closed at once.
//
// One listener per port: the listening socket takes SO_REUSEADDR only (not SO_REUSEPORT,
// cpp-httplib's default), so a second program cannot listen on a port that is taken.
//
// Thread-safe as cpp-httplib is: handlers run on the pool's threads.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vok::web {

class WebServer : public httplib::Server {
 public:
  static constexpr int kMaxOpen = 64;
  static constexpr int kMaxPerAddress = 32;
  static constexpr std::chrono::seconds kIdleWait{5};
  static constexpr std::chrono::seconds kHeaderDeadline{10};
  static constexpr std::chrono::seconds kBodyDeadline{10};
  static constexpr std::chrono::seconds kWriteWait{5};
  static constexpr std::size_t kMaxHeaderBytes = 32 * 1024;  // request line and headers
  static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

  WebServer();

  // Listens on `address` and `port` (0: a free port of the system's choosing). The port,
  // or -1 with `why` saying what stands in the way (e.g. "the port is in use").
  int listenOn(const std::string& address, int port, std::string& why);

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool admit(const std::string& address);
  void release(const std::string& address);

  std::mutex m_;
  int open_ = 0;
  std::map<std::string, int> perAddress_;
};

// The socket of the connection the calling thread is serving (-1: none): a handler that
// streams uses it to find out that its client has gone.
int currentConnection();

// True when the client of connection `fd` has closed it or it has failed.
bool clientGone(int fd);

}  // namespace vok::web
