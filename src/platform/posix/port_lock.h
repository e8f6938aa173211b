// SPDX-License-Identifier: GPL-3.0-or-later
// Exclusive use of the serial device, taken the two ways serial terminal programs take it,
// so that neither a second station nor a terminal program can open the line beside it.
//
// How it works:
//   - The lock that decides: an advisory lock (flock, exclusive, not waiting) on the open
//     device. Nobody can fake it or leave it behind: it goes with the descriptor, so
//     closing the line releases it, and so does the end of the process, however it
//     ends. A device another process holds it on is refused, naming that process.
//   - A lock file in the lock directory (/run/lock) where that directory is writable,
//     kept for the programs that look for one: "LCK..<name>", <name> being the device's
//     path below /dev after its links are followed, '/' written as '_' (LCK..ttyUSB0,
//     LCK..pts_3), holding the owner's process number as ten characters and a line feed.
//     Once the device's lock is ours, a lock file already there is stale and taken over,
//     whatever process number, format or age it has, unless the process it names is
//     seen to have the device open (a terminal program that takes only lock files):
//     then the line is refused. A process that cannot be seen (another user's, with
//     /proc hidden) is not taken to hold it, so a lock file planted naming any process
//     never keeps the station off the air. Its own process number (a line it had before
//     a replug) is its own. The file is removed when the lock is released.
//   - Whatever stands in the way of the lock file without holding the line (something
//     not a regular file at its name: a FIFO, a directory, a link; a stale file that
//     may not be removed) is left as it is, never opened in a way that could wait, and
//     said in note(): the line is held by the device's lock alone then.
//
// Failures: take() throws vok::Failure 68 (device unavailable) when another process
// holds the line, naming it: "serial device /dev/ttyUSB0 is in use by process 4242
// (minicom)", and when the device cannot be locked at all. A lock directory that is
// missing or not writable is no failure: the device's lock alone is taken.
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
  // Why no lock file could be kept although the directory is writable, as a sentence
  // naming it ("lock file /run/lock/LCK..ttyUSB0 is a FIFO, not a lock file: left as it
  // is; the line is locked without it"), or empty.
  const std::string& note() const { return note_; }

 private:
  PortLock(std::string lockFile, std::string note)
      : lockFile_(std::move(lockFile)), note_(std::move(note)) {}
  std::string lockFile_;
  std::string note_;
};

// The lock file's name for a device path, e.g. "LCK..ttyUSB0" for /dev/ttyUSB0.
std::string lockFileName(const std::string& resolvedDevice);

}  // namespace vok
