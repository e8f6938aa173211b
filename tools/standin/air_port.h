// SPDX-License-Identifier: GPL-3.0-or-later
// The air as a TCP listener on 127.0.0.1: a remote station is whoever connects (nc,
// telnet), one at a time.
//
// How it works: the listener and the one connected remote are non-blocking sockets the
// stand-in's loop polls. What the station transmits is queued for the remote and
// written as the socket takes it; with no remote connected it goes nowhere, as on the
// air. A second remote that connects while one is on is told the air is busy and
// disconnected; one whose predecessor has hung up is taken, even when that hang-up has
// not been read yet (an immediate reconnect).
//
// The constructor throws std::runtime_error naming the port and the system's reason
// when it cannot listen (a port in use says so plainly). A remote that goes away, or a write that
// fails, only ends that remote's connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vok::standin {

class AirPort {
 public:
  // Listens on 127.0.0.1:port; port 0 picks a free one.
  explicit AirPort(int port);
  ~AirPort();
  AirPort(const AirPort&) = delete;
  AirPort& operator=(const AirPort&) = delete;

  int port() const { return port_; }
  int listenFd() const { return listen_; }
  int remoteFd() const { return remote_; }  // -1 when nobody is connected
  bool wantsWrite() const { return remote_ >= 0 && !toRemote_.empty(); }

  // Takes a waiting connection. Returns "connected", "busy" (turned away) or "".
  std::string accept();
  // Reads what the remote sent into `into`. Returns false when the remote went away.
  bool read(std::string& into);
  // Queues bytes for the remote and writes what the socket takes now.
  void send(std::string_view bytes);
  // Writes more of the queue; call when the socket is writable.
  void flush();
  // Ends the remote's connection in order: `lastWords` and what is queued are sent
  // (waiting a second at most), then the connection is closed (FIN, never a reset).
  void hangUp(std::string_view lastWords);

 private:
  void dropRemote();
  // Whether the remote has hung up (nothing of its still unread) or reset the connection.
  bool remoteGone() const;

  static constexpr std::size_t kQueueMax = 1 << 20;  // bytes held for a remote that does not read

  int listen_ = -1;
  int remote_ = -1;
  int port_ = 0;
  std::string toRemote_;
};

}  // namespace vok::standin
