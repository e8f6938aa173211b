// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/failure.h"

namespace vok {

namespace {

// "process 4242 (minicom)", or just the number when its name cannot be read.
std::string describeProcess(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

[[noreturn]] void inUse(const std::string& device, const std::string& holder) {
  throw Failure(code::kDeviceUnavailable, "serial device " + device + " is in use by " + holder);
}

// The process holding an flock on the file open as fd, from /proc/locks; 0 when none is
// found there.
long flockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF"; a "->" line is a waiter.
    std::istringstream in(line);
    std::string number, kind, mode, access, inode;
    long pid = 0;
    if (!(in >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (in >> mode >> access >> pid >> inode && inode == id) return pid;
  }
  return 0;
}

// Whether the process is seen to have `device` open. A process whose descriptors cannot
// be read (another user's, or /proc hidden) is not seen to.
bool seenHolding(long pid, dev_t device) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool holds = false;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] == '.' || ::stat((fds + "/" + e->d_name).c_str(), &st) != 0) continue;
    if (S_ISCHR(st.st_mode) && st.st_rdev == device) {
      holds = true;
      break;
    }
  }
  ::closedir(dir);
  return holds;
}

// What is at `path` when it is no regular file ("a FIFO", "a directory"...), or null.
const char* oddKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

// The process number in a lock file: ten characters of ASCII (blanks before it allowed),
// or the four bytes of an int as older programs write it. 0 when the file says nothing
// usable, or is no regular file: it is opened without following a link and without
// waiting, so a FIFO put in its place meanwhile cannot hold the station up.
long lockFilePid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  struct stat st {};
  char buffer[32] = {};
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(buffer, &end, 10);
  if (end == buffer || (*end != '\n' && *end != '\0')) {
    pid = 0;
    if (n == sizeof(std::int32_t)) {
      std::int32_t binary = 0;
      std::memcpy(&binary, buffer, sizeof binary);
      pid = binary;
    }
  }
  return pid > 0 && pid < INT_MAX ? pid : 0;
}

}  // namespace

std::string lockFileName(const std::string& resolvedDevice) {
  std::string name = resolvedDevice;
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  while (!name.empty() && name[0] == '/') name.erase(0, 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

std::unique_ptr<PortLock> PortLock::take(int fd, const std::string& device,
                                         const std::string& lockDirectory) {
  const auto makeLock = [](std::string file, std::string note = {}) {
    return std::unique_ptr<PortLock>(new PortLock(std::move(file), std::move(note)));
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      const long holder = flockHolder(fd);
      inUse(device, holder > 0 ? describeProcess(holder) : "another program (it holds a lock)");
    }
    throw Failure(code::kDeviceUnavailable,
                  "serial device " + device + " cannot be locked: " + std::strerror(errno));
  }

  if (::access(lockDirectory.c_str(), W_OK) != 0) return makeLock("");
  char resolved[PATH_MAX];
  const std::string real = ::realpath(device.c_str(), resolved) != nullptr ? resolved : device;
  const std::string path = lockDirectory + "/" + lockFileName(real);
  const std::string withoutIt = "; the line is locked without it";
  struct stat deviceStat {};
  const dev_t rdev = ::fstat(fd, &deviceStat) == 0 ? deviceStat.st_rdev : 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int lock =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock >= 0) {
      // Readable by every program that looks for it, whatever the umask.
      ::fchmod(lock, 0644);
      char text[16];
      const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
      const bool written = ::write(lock, text, static_cast<std::size_t>(n)) == n;
      ::close(lock);
      if (written) return makeLock(path);
      ::unlink(path.c_str());
      return makeLock("", "lock file " + path + " could not be written" + withoutIt);
    }
    if (errno != EEXIST)
      return makeLock("",
                      "lock file " + path + " cannot be made: " + std::strerror(errno) + withoutIt);
    if (const char* kind = oddKind(path))
      return makeLock(
          "", "lock file " + path + " is " + kind + ", not a lock file: left as it is" + withoutIt);
    const long pid = lockFilePid(path);
    if (pid == ::getpid()) return makeLock(path);
    // The device's lock is ours, so no other station holds the line: only a program
    // that takes lock files alone, seen with the device open, does.
    if (pid > 0 && seenHolding(pid, rdev))
      inUse(device, describeProcess(pid) + " (lock file " + path + ")");
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return makeLock("", "stale lock file " + path +
                              " cannot be removed: " + std::strerror(errno) + withoutIt);
  }
  return makeLock("", "lock file " + path + " keeps coming back" + withoutIt);
}

PortLock::~PortLock() {
  if (!lockFile_.empty() && lockFilePid(lockFile_) == ::getpid()) ::unlink(lockFile_.c_str());
}

}  // namespace vok
