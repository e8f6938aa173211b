// SPDX-License-Identifier: GPL-3.0-or-later
// The session log as the pages read it, in memory that does not grow with the log.
//
// How it works: LogIndex reads the log once from its start, in chunks, into a digest
// (station_log.h: the last sessions and lines, the figures of each day, the state of the
// last run), and on each later call reads only what was added since. A log that was
// rotated or cut (another file, or shorter than what was read) is read again from its
// start; so is a log the settings now name elsewhere. searchLog scans the log in chunks
// for the Log page and keeps only the lines it shows. A line longer than kMaxLineBytes
// is kept cut short.
//
// Nothing here fails: a log that is missing, no regular file (a FIFO never blocks it) or
// unreadable reads as empty. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "station_log.h"

namespace vok::web {

inline constexpr std::size_t kMaxLineBytes = 1024;

class LogIndex {
 public:
  static constexpr std::size_t kKeptSessions = 10;
  static constexpr std::size_t kKeptLines = 12;

  // The digest of the log at `path` as it is now.
  LogDigest digest(const std::string& path);

 private:
  void restart(const std::string& path);
  void take(const char* bytes, std::size_t n);

  std::mutex m_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;  // bytes of the file read into the digest
  std::string pending_;       // the start of a line not yet ended
  LogDigest digest_{kKeptSessions, kKeptLines};
};

struct LogSearch {
  std::uint64_t found = 0;     // lines that match
  std::vector<LogLine> lines;  // the last `shown` of them, oldest first
};

// The lines of the log at `path` that hold `text` (any case; empty: all) on `day` (empty:
// any day), keeping the last `shown`.
LogSearch searchLog(const std::string& path, const std::string& text, const std::string& day,
                    std::size_t shown);

}  // namespace vok::web
