// SPDX-License-Identifier: GPL-3.0-or-later
// A socket that hands records to whoever reads it, and never waits for them.
//
// How it works: the publisher listens on a Unix-domain SOCK_SEQPACKET socket at a path
// (the run directory's). Each record goes to every reader as one packet, sent with
// MSG_DONTWAIT: a reader whose buffer is full loses that record (its next record's
// sequence number shows the gap), a reader that has gone is dropped. New readers are
// taken in only when a record is published, at most once every 100 ms, so a station with
// no reader makes no system call at all for it and is never woken by it: the publisher
// owns no timer, thread or file descriptor in anybody's poll. A reader taken in first
// gets the greeting records, then the live ones, in order.
//
// Failures: the constructor throws PublishError, naming the path and the reason, when
// the socket cannot be made. publish() never fails and never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

class PublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Publisher {
 public:
  // Listens at `path`, replacing a socket left there by an earlier run (but no other
  // kind of file). Only the owner and its group may connect (mode 0660).
  explicit Publisher(std::string path);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // The records a new reader gets before the live ones (the state now, say).
  void setGreeting(std::function<std::vector<std::string>()> greeting);

  // Sends `record` to every reader that has room for it. Never blocks.
  void publish(std::string_view record);

  const std::string& path() const { return path_; }
  std::size_t readers() const { return readers_.size(); }
  // Records that readers lost because they did not read (one per record per reader).
  std::uint64_t lost() const { return lost_; }

 private:
  void takeInReaders();
  bool sendTo(int fd, std::string_view record);

  std::string path_;
  int listenFd_ = -1;
  std::vector<int> readers_;
  std::function<std::vector<std::string>()> greeting_;
  std::int64_t lastAcceptNs_ = 0;  // CLOCK_MONOTONIC_COARSE of the last look for readers
  std::uint64_t lost_ = 0;
};

// `text` as a JSON string literal (quotes included): control characters and <, >, &
// as \u escapes, so the record is safe in any page it ends up in. `text` is UTF-8.
std::string jsonString(std::string_view text);

}  // namespace vok
