// SPDX-License-Identifier: GPL-3.0-or-later
// A service manager's notification socket, as systemd makes one for a Type=notify unit:
// a Unix datagram socket of the test's own, whose path goes into NOTIFY_SOCKET of the
// program under test. Each datagram is one notification ("READY=1", "WATCHDOG=1",
// "STATUS=..."), kept with the time it arrived.
//
// Failures: the constructor throws std::runtime_error naming the call that failed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vok::test {

struct Notification {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

class NotifySocket {
 public:
  NotifySocket();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The socket's path, for NOTIFY_SOCKET.
  const std::string& path() const { return path_; }

  // Takes in the notifications that have come, waiting for them up to `wait`.
  void collect(std::chrono::milliseconds wait);
  // Waits up to `timeout` until a notification whose text holds `text` comes after the
  // ones already looked at; true when it came.
  bool await(const std::string& text, std::chrono::milliseconds timeout);

  // Everything received so far.
  const std::vector<Notification>& received() const { return received_; }
  // The arrival times of the "WATCHDOG=1" notifications received so far.
  std::vector<std::chrono::steady_clock::time_point> feeds() const;

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  std::vector<Notification> received_;
  std::size_t looked_ = 0;  // received_ before this index was searched by await()
};

}  // namespace vok::test
