// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

namespace vok::web {
namespace {

// Reads the log in chunks and cuts it into lines in two ways. The index keeps its place between
// calls and adds only new lines to its digest, while a search scans the whole file afresh and
// keeps no state. Both open the log and split lines through the same helpers, so the same files
// are refused and long lines are cut alike.
constexpr std::size_t kChunk = 64 * 1024;

// The log opened for reading, or -1: a regular file only, and never waited for.
int openLog(const std::string& path, struct stat& info) {
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  // Checking the open descriptor, not the path, means the file tested is the one read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Feeds the complete lines of a file read in chunks to `line`, each cut to
// kMaxLineBytes; `pending` holds the start of a line not yet ended between calls.
template <typename Line>
void splitLines(const char* bytes, std::size_t n, std::string& pending, Line&& line) {
  for (std::size_t at = 0; at < n;) {
    const char* end = static_cast<const char*>(std::memchr(bytes + at, '\n', n - at));
    const std::size_t stop = end == nullptr ? n : static_cast<std::size_t>(end - bytes);
    // With 1000 bytes pending, a further 500 add only 24; the rest of the line is passed over up
    // to its line end.
    if (pending.size() < kMaxLineBytes)
      pending.append(bytes + at, std::min(stop - at, kMaxLineBytes - pending.size()));
    if (end == nullptr) return;
    line(std::string_view(pending));
    pending.clear();
    at = stop + 1;
  }
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Offset, pending text and digest describe the same bytes, so they must be reset together.
void LogIndex::restart(const std::string& path) {
  path_ = path;
  device_ = 0;
  inode_ = 0;
  offset_ = 0;
  pending_.clear();
  digest_ = LogDigest(kKeptSessions, kKeptLines);
}

void LogIndex::take(const char* bytes, std::size_t n) {
  splitLines(bytes, n, pending_, [this](std::string_view text) {
    if (auto l = readLogLine(text)) digest_.add(*l);
  });
}

LogDigest LogIndex::digest(const std::string& path) {
  std::lock_guard lock(m_);
  if (path != path_) restart(path);
  struct stat info {};
  const int fd = openLog(path, info);
  if (fd < 0) {
    // Forgetting the old log here means that one appearing later is read from its start.
    restart(path);
    return digest_;
  }
  if (info.st_dev != device_ || info.st_ino != inode_ ||
      static_cast<std::uint64_t>(info.st_size) < offset_) {
    restart(path);  // rotated or cut: a log of its own
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  std::vector<char> chunk(kChunk);
  for (;;) {
    // The descriptor is new on each call, so the position comes from offset_.
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(offset_));
    if (n <= 0) break;
    take(chunk.data(), static_cast<std::size_t>(n));
    // This counts the bytes of an unfinished line too; pending_ holds its start, so they are not
    // read again.
    offset_ += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return digest_;
}

LogSearch searchLog(const std::string& path, const std::string& text, const std::string& day,
                    std::size_t shown) {
  LogSearch out;
  struct stat info {};
  const int fd = openLog(path, info);
  if (fd < 0) return out;
  const std::string wanted = lower(text);
  std::deque<LogLine> kept;
  std::string pending;
  const auto consider = [&](std::string_view line) {
    auto l = readLogLine(line);
    if (!l || (!day.empty() && l->day() != day)) return;
    if (!wanted.empty() && lower(l->time + " " + l->event).find(wanted) == std::string::npos)
      return;
    ++out.found;
    kept.push_back(std::move(*l));
    // The count goes on while old lines drop out; with `shown` at 0 the search only counts.
    if (kept.size() > shown) kept.pop_front();
  };
  std::vector<char> chunk(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    splitLines(chunk.data(), static_cast<std::size_t>(n), pending, consider);
  }
  if (!pending.empty()) consider(pending);  // a last line without its end
  ::close(fd);
  out.lines.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return out;
}

}  // namespace vok::web
