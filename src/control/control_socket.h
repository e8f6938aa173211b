// SPDX-License-Identifier: GPL-3.0-or-later
// The station's control socket: the SysOp's requests from afar (vok232ctl, vok232-web).
//
// How it works: the socket listens on a Unix-domain SOCK_SEQPACKET socket at a path
// (the --control setting), made with mode 0600, so only the station's user may connect;
// each client's credentials are checked as well (SO_PEERCRED): a client of another user
// but root is closed at once. All descriptors of the socket sit in one epoll set, whose
// descriptor is what the station's waits poll (pollFd), so a request wakes the station
// as a key does and costs nothing while none comes. onReadable takes in new clients and
// reads their packets: a malformed request is answered "error ..." at once, a
// well-formed one queues for take(). A client whose request is queued is not read again
// until it has its answer; one that goes meanwhile is forgotten with its request, which
// is then never carried out.
//
// Limits: at most kMaxControlClients clients at once; another one gets "refused ..." and
// is closed (said once in the notices until there is room again). A client is taken only
// with descriptors to spare for what the station must open itself
// (platform/posix/fd_reserve.h); past that it is closed unanswered, said the same way. A client
// that sends nothing for kControlIdleSeconds, before its request or after its answer, is closed.
// Nothing a client does blocks the station: every read and write is non-blocking, a
// reply that does not fit the client's buffer is dropped with the client.
//
// Failures: the constructor throws ControlSocketError, naming the path and the reason,
// when the socket cannot be made (a file of another kind is at the path, another station
// listens there, no permission). Nothing else fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/control_channel.h"
#include "platform/pollable.h"

namespace vok {

inline constexpr std::size_t kMaxControlClients = 4;
inline constexpr int kControlIdleSeconds = 5;

class ControlSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ControlSocket : public ControlChannel, public Pollable {
 public:
  // Listens at `path`, replacing a socket an earlier run left there (but no other kind
  // of file, and no socket a running station still listens on). `idleSeconds`: how long
  // a client that sends nothing is kept.
  explicit ControlSocket(std::string path, double idleSeconds = kControlIdleSeconds);
  ~ControlSocket() override;
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  std::optional<ControlRequest> take() override;
  void answer(const std::string& reply) override;
  std::vector<std::string> notices() override;

  int pollFd() const override { return epollFd_; }
  void onReadable() override;

  const std::string& path() const { return path_; }
  std::size_t clients() const { return clients_.size(); }

 private:
  struct Client {
    int fd = -1;
    std::string peer;            // "uid N pid N"
    std::int64_t idleUntil = 0;  // CLOCK_MONOTONIC ns; 0 while its request waits
    bool waiting = false;        // its request is queued or taken, not yet answered
  };

  void acceptClients();
  // Says once, until there is room again, that a client was turned away and why.
  void sayRefused(const std::string& why);
  void readClient(int fd);
  void drop(int fd);
  void dropIdle();
  Client* find(int fd);
  void listenFor(int fd, bool input);
  void reply(int fd, const std::string& text);

  std::string path_;
  std::int64_t idleNs_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  ino_t inode_ = 0;  // of the socket file this one made
  std::vector<Client> clients_;
  std::deque<std::pair<int, ControlRequest>> queue_;  // by client descriptor
  int taken_ = -1;                                    // the client whose request take() gave last
  std::int64_t listenPausedUntil_ = 0;  // new clients not polled for until then; 0: they are
  bool refusing_ = false;               // the limit was said; said again once there was room
  std::vector<std::string> notices_;
};

}  // namespace vok
