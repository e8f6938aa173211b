// SPDX-License-Identifier: GPL-3.0-or-later
// The station's disk: the files of the working directory.
//
// Names are looked up without regard to case; files the station creates get their
// name as given (message names are upper case already). Every call that fails throws
// vok::Failure with the code of the failure table: 53 not found (also a name that is
// not a regular file, for a message), 61 disk full, 70 permission denied, 75 a text file
// of the SysOp's that is no regular file or too large, 57 other I/O errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// A message file opened for appending lines.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Appends bytes as one all-or-nothing write: on a short write or a full disk the
  // file is cut back to its size before the call, then the failure is thrown.
  virtual void append(const std::string& bytes) = 0;
  // The file's size now, in bytes.
  virtual std::uint64_t size() const = 0;
  // Cuts the file to `length` bytes.
  virtual void truncate(std::uint64_t length) = 0;
  // The last `n` bytes (fewer when the file is shorter).
  virtual std::string tail(std::uint64_t n) = 0;
  // Forces what was written to the disk (and the directory entry of a new file).
  virtual void sync() = 0;
  // True when the open created the file.
  virtual bool created() const = 0;
};

// A file being written in pieces that replaces the file of its name only when it is
// committed; dropped uncommitted, it leaves the old file as it was.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  // Adds bytes at the end of the new content.
  virtual void append(const std::string& bytes) = 0;
  // Puts the new content on the disk in place of the old, whole.
  virtual void commit() = 0;
};

// A regular file opened for reading in pieces.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // The next bytes, at most `max`; empty at the end of the file.
  virtual std::string read(std::size_t max) = 0;
};

// Names packed into one buffer, so that a listing of a hundred thousand names stays
// small (about ten bytes a name).
class NameList {
 public:
  void add(std::string_view name) {
    starts_.push_back(static_cast<std::uint32_t>(chars_.size()));
    chars_.append(name);
    chars_.push_back('\0');
  }
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](std::size_t i) const { return chars_.data() + starts_[i]; }
  // Orders the names by `before(a, b)` on string_views.
  template <typename Before>
  void sort(Before before) {
    std::sort(starts_.begin(), starts_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return before(std::string_view(chars_.data() + a), std::string_view(chars_.data() + b));
    });
  }

 private:
  std::string chars_;                  // every name followed by a NUL
  std::vector<std::uint32_t> starts_;  // where each name begins in chars_
};

// The most a text file of the SysOp's (vok232.cfg, vok232.conf, id.txt) may hold, far
// above any real one: a larger one is no such file, and is never read into memory.
inline constexpr std::uint64_t kMaxTextFileBytes = 1 << 20;

class FileStore {
 public:
  virtual ~FileStore() = default;

  // The whole content of a regular file of at most kMaxTextFileBytes. Fails with 53 when
  // nothing is there by that name, and with 75 when what is there is no regular file (a
  // FIFO, a directory, a device, a link to one, a loop of links) or is larger.
  virtual std::string readAll(const std::string& name) = 0;

  // A regular file opened for reading in pieces.
  virtual std::unique_ptr<ReadFile> openRead(const std::string& name) = 0;

  // Opens a regular file for appending, creating it when missing.
  virtual std::unique_ptr<AppendFile> openAppend(const std::string& name) = 0;

  // Replaces a file's whole content (the listing scratch file).
  virtual void writeAll(const std::string& name, const std::string& content) = 0;

  // A new content for a file, written in pieces, that replaces it once committed.
  virtual std::unique_ptr<ReplacementFile> openReplacement(const std::string& name) = 0;

  // Deletes a regular file.
  virtual void remove(const std::string& name) = 0;

  // The names of the regular files of the directory that have no extension, in name
  // order without regard to case.
  virtual NameList listPlain() = 0;

  // Free space on the disk, in bytes.
  virtual std::uint64_t freeBytes() = 0;
};

}  // namespace vok
