// SPDX-License-Identifier: GPL-3.0-or-later
// Exclusive use of the serial device, taken the two ways serial terminal programs take it,
// so that neither a second station nor a terminal program can open the line beside it.
//
// How it works:
//   - An advisory lock (flock, exclusive, not waiting) on the open device. It goes with
//     the descriptor: closing the line releases it, and so does the end of the process,
//     however it ends.
//   - A lock file in the lock directory (/run/lock) where that directory is writable:
//     "LCK..<name>", <name> being the device's path below /dev after its links are
//     followed, '/' written as '_' (LCK..ttyUSB0, LCK..pts_3), holding the owner's
//     process number as ten characters and a line feed. A lock file whose process
//     cannot be holding the line is stale and taken over: a process no longer running,
//     a kernel thread, a process started after the file was written (its number given
//     again by the kernel since), or one without the device open (a station killed with
//     SIGKILL leaves its file behind); so is one of this process's own (left by the line
//     it had before a replug). What cannot be read of another user's process counts
//     for it. The file is removed when the lock is released.
//
// Failures: take() throws vok::Failure 68 (device unavailable) when another process
// holds either lock, naming it: "serial device /dev/ttyUSB0 is in use by process 4242
// (minicom)". A lock directory that is missing or not writable is no failure: the
// advisory lock alone is taken.
#pragma once

#include <memory>
#include <string>

namespace vok {

inline constexpr const char* kLockDirectory = "/run/lock";

class PortLock {
 public:
  // Locks `fd`, the open device at `device` (the path it was opened by), and writes
  // the lock file in `lockDirectory`.
  static std::unique_ptr<PortLock> take(int fd, const std::string& device,
                                        const std::string& lockDirectory = kLockDirectory);
  // Removes the lock file, if this process wrote it. The advisory lock goes with the
  // descriptor.
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // The lock file written, or empty when the directory allowed none.
  const std::string& lockFile() const { return lockFile_; }

 private:
  explicit PortLock(std::string lockFile) : lockFile_(std::move(lockFile)) {}
  std::string lockFile_;
};

// The lock file's name for a device path, e.g. "LCK..ttyUSB0" for /dev/ttyUSB0.
std::string lockFileName(const std::string& resolvedDevice);

}  // namespace vok
