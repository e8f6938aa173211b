// The station's disk: the files of the working directory.
//
// Names are looked up without regard to case; files the station creates get their
// name as given (message names are upper case already). Every call that fails throws
// vok::Failure with the code of the failure table: 53 not found (also a name that is
// not a regular file), 61 disk full, 70 permission denied, 57 other I/O errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

struct DirEntry {
  std::string name;    // as stored on the disk
  std::uint64_t size;  // bytes
};

class FileStore {
 public:
  virtual ~FileStore() = default;

  // The whole content of a regular file.
  virtual std::string readAll(const std::string& name) = 0;

  // Opens a regular file for appending, creating it when missing.
  virtual std::unique_ptr<AppendFile> openAppend(const std::string& name) = 0;

  // Replaces a file's whole content (the listing scratch file).
  virtual void writeAll(const std::string& name, const std::string& content) = 0;

  // Deletes a regular file.
  virtual void remove(const std::string& name) = 0;

  // The regular files of the directory whose names have no extension, in name order.
  virtual std::vector<DirEntry> listPlain() = 0;

  // Free space on the disk, in bytes.
  virtual std::uint64_t freeBytes() = 0;
};

}  // namespace vok
