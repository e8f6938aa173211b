// SPDX-License-Identifier: GPL-3.0-or-later
// The service manager's notification socket, as systemd's sd_notify protocol has it:
// one datagram a message ("READY=1", "STATUS=...", "WATCHDOG=1") to the Unix socket
// that NOTIFY_SOCKET names (a path, or "@name" in the abstract namespace).
//
// How it works: systemd names the socket in NOTIFY_SOCKET and the watchdog's interval
// in WATCHDOG_USEC (with WATCHDOG_PID, the process it is meant for, when it sets one).
// Without NOTIFY_SOCKET every call does nothing, so a station started by hand, from a
// script or by a manager other than systemd runs as it always did. With a watchdog,
// alive() sends "WATCHDOG=1" at most every quarter of its interval, and a wait blocks a
// quarter of it at most (longestWait), so the watchdog sees about four feeds in each of
// its intervals while the station's loop runs. The times are the monotonic clock's.
//
// The service runs the station on a tmux console (vok232-console): the station is not
// the unit's main process, so the unit takes notifications from all its processes
// (NotifyAccess=all) and the console passes the station NOTIFY_SOCKET and WATCHDOG_USEC
// but not WATCHDOG_PID.
//
// The messages are sent without waiting: libsystemd's sd_notify blocks once the
// manager has ten messages unread (the kernel's queue of a datagram socket), which
// would stop the station for as long as the manager is slow. A message the socket
// refuses or has no room for is dropped.
//
// Failures: none.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include "platform/service_notifier.h"

namespace vok {

class PosixServiceNotifier : public ServiceNotifier {
 public:
  // Reads the environment; changes nothing of it.
  PosixServiceNotifier();
  ~PosixServiceNotifier() override;
  PosixServiceNotifier(const PosixServiceNotifier&) = delete;
  PosixServiceNotifier& operator=(const PosixServiceNotifier&) = delete;

  void ready() override;
  void status(const std::string& text) override;
  void alive() override;
  std::uint64_t longestWait() const override { return longestWait_; }

 private:
  void send(const std::string& message);

  int fd_ = -1;  // -1: no manager listens
  sockaddr_un address_{};
  socklen_t addressLength_ = 0;
  bool readySent_ = false;
  std::uint64_t feedEveryNanos_ = 0;  // 0: no watchdog
  std::uint64_t longestWait_ = kNoWatchdog;
  std::uint64_t lastFeedNanos_ = 0;  // monotonic time of the last "WATCHDOG=1"
  bool fedOnce_ = false;
};

}  // namespace vok
