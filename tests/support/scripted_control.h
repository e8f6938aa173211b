// SPDX-License-Identifier: GPL-3.0-or-later
// A control socket answered by a script instead of a station, for the tests of the
// socket, its client library and vok232ctl: a thread of its own waits on the socket as
// the station's waits do, takes each request and answers it with what `answer` says.
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/control_socket.h"

namespace vok::test {

class ScriptedControl {
 public:
  using Answer = std::function<std::string(const ControlRequest&)>;

  ScriptedControl(const std::string& path, Answer answer, double idleSeconds = kControlIdleSeconds)
      : socket_(path, idleSeconds), answer_(std::move(answer)), thread_([this] { run(); }) {}
  ~ScriptedControl() {
    stop_ = true;
    thread_.join();
  }

  // The requests taken so far, and the notices said.
  std::vector<ControlRequest> taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::size_t clients() const { return clients_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{socket_.pollFd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) socket_.onReadable();
      while (auto request = socket_.take()) {
        const std::string reply = answer_(*request);
        {
          std::lock_guard lock(mutex_);
          taken_.push_back(*request);
        }
        socket_.answer(reply);
      }
      std::lock_guard lock(mutex_);
      for (std::string& n : socket_.notices()) notices_.push_back(std::move(n));
      clients_ = socket_.clients();
    }
  }

  ControlSocket socket_;
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<ControlRequest> taken_;
  std::vector<std::string> notices_;
  std::atomic<std::size_t> clients_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once everything else is made
};

}  // namespace vok::test
