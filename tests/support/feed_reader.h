// SPDX-License-Identifier: GPL-3.0-or-later
// What a reader of a publish socket (the station's feed, the sound-card controller's
// air) got, read as fast as it comes on a thread of its own, as vok232-web reads it:
// each packet that is a JSON object, in order.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace vok::test {

class FeedReader {
 public:
  explicit FeedReader(const std::string& path) : fd_(socket(AF_UNIX, SOCK_SEQPACKET, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (connected_) thread_ = std::thread([this] { run(); });
  }
  ~FeedReader() {
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  FeedReader(const FeedReader&) = delete;
  FeedReader& operator=(const FeedReader&) = delete;

  bool connected() const { return connected_; }
  std::vector<nlohmann::json> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  void run() {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      auto v = nlohmann::json::parse(buffer.data(), buffer.data() + n, nullptr, false);
      if (v.is_object()) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(std::move(v));
      }
    }
  }

  int fd_;
  bool connected_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<nlohmann::json> records_;
};

}  // namespace vok::test
