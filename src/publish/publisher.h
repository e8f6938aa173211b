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
// Limits: at most `maxReaders` readers at once (kMaxReaders unless given), and none that
// would leave the process fewer descriptors than it keeps for itself
// (platform/posix/fd_reserve.h). A reader past either is accepted and closed at once, so
// it sees the end of its connection; however many connect, the publisher's owner never
// runs short of descriptors. The notice says so once when readers begin to be refused,
// and again only after a reader has been taken in with the readers down to half what
// they were then.
//
// One publisher a path: a socket already at the path is taken over only when nobody
// answers on it (a run that ended without removing it); a live publisher there, another
// station say, keeps it and the constructor fails.
//
// Failures: the constructor throws PublishError, naming the path and the reason, when
// the socket cannot be made or another publisher answers there. publish() never fails
// and never blocks.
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

// Readers a publisher serves at once unless told otherwise.
inline constexpr std::size_t kMaxReaders = 16;

class Publisher {
 public:
  // Listens at `path`, replacing a socket left there by an earlier run that nobody
  // answers on (but no other kind of file, and no live socket). Only the owner and its
  // group may connect (mode 0660).
  explicit Publisher(std::string path, std::size_t maxReaders = kMaxReaders);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // The records a new reader gets before the live ones (the state now, say).
  void setGreeting(std::function<std::vector<std::string>()> greeting);

  // Told, in a sentence, when readers begin to be refused (see Limits). It may publish.
  void setNotice(std::function<void(const std::string&)> notice);

  // Sends `record` to every reader that has room for it. Never blocks.
  void publish(std::string_view record);

  const std::string& path() const { return path_; }
  std::size_t readers() const { return readers_.size(); }
  // Records that readers lost because they did not read (one per record per reader).
  std::uint64_t lost() const { return lost_; }
  // Readers turned away by the limits since the start.
  std::uint64_t refused() const { return refused_; }

 private:
  void takeInReaders();
  void refuse(const std::string& why);
  bool sendTo(int fd, std::string_view record);

  std::string path_;
  std::size_t maxReaders_;
  int listenFd_ = -1;
  std::vector<int> readers_;
  std::function<std::vector<std::string>()> greeting_;
  std::function<void(const std::string&)> notice_;
  std::string pendingNotice_;      // said once the records of this publish are out
  bool refusing_ = false;          // readers are being refused; said already
  std::size_t refusedAt_ = 0;      // readers held when the refusing began
  std::int64_t lastAcceptNs_ = 0;  // CLOCK_MONOTONIC_COARSE of the last look for readers
  std::uint64_t lost_ = 0;
  std::uint64_t refused_ = 0;
};

// `text` as a JSON string literal (quotes included): control characters and <, >, &
// as \u escapes, so the record is safe in any page it ends up in. `text` is UTF-8.
std::string jsonString(std::string_view text);

}  // namespace vok
