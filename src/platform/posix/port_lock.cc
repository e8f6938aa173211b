// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

bool running(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD in /proc/PID/stat flags

// Fields of /proc/PID/stat after the command's closing parenthesis: [0] is field 3 (the
// state), [6] field 9 (the flags), [19] field 22 (the start time in clock ticks since
// boot). Empty when the file cannot be read.
std::vector<std::string> statFields(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(in, all);
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(all.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// When the system booted, in seconds since the epoch; 0 when it cannot be read.
long long bootTime() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("btime ", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

// Whether the process has `device` open; true when its descriptors cannot be read (a
// process of another user), so that only a lock known to be stale is taken over.
bool holdsDevice(long pid, dev_t device) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return true;  // not ours to read, or hidden (hidepid): it may hold it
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

// Whether the process a lock file names can be holding the line: it runs, it is no
// kernel thread, it did not start after the lock file was written (a number the kernel
// gave again to another process), and it has the device open. Whatever cannot be read
// counts for the holder.
bool canHoldLine(long pid, dev_t device, time_t lockWritten) {
  if (!running(pid)) return false;
  const std::vector<std::string> fields = statFields(pid);
  if (fields.size() >= 20) {
    if (std::strtoul(fields[6].c_str(), nullptr, 10) & kKernelThread) return false;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long long boot = bootTime();
    if (ticks > 0 && boot > 0 && lockWritten > 0) {
      const long long started = boot + std::atoll(fields[19].c_str()) / ticks;
      if (started > static_cast<long long>(lockWritten) + 2) return false;  // 2 s of rounding
    }
  }
  return holdsDevice(pid, device);
}

// The process number in a lock file, written in ASCII. 0 when the file says nothing
// usable; such a file counts as stale.
long lockFilePid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buffer[32] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(buffer, &end, 10);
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
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      const long holder = flockHolder(fd);
      inUse(device, holder > 0 ? describeProcess(holder) : "another program (it holds a lock)");
    }
    // A device whose driver has no locks: the lock file alone keeps the others out.
  }

  if (::access(lockDirectory.c_str(), W_OK) != 0)
    return std::unique_ptr<PortLock>(new PortLock(""));
  char resolved[PATH_MAX];
  const std::string real = ::realpath(device.c_str(), resolved) != nullptr ? resolved : device;
  const std::string path = lockDirectory + "/" + lockFileName(real);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock >= 0) {
      char text[16];
      const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
      const bool written = ::write(lock, text, static_cast<std::size_t>(n)) == n;
      ::close(lock);
      if (!written) {
        ::unlink(path.c_str());
        return std::unique_ptr<PortLock>(new PortLock(""));
      }
      return std::unique_ptr<PortLock>(new PortLock(path));
    }
    if (errno != EEXIST) return std::unique_ptr<PortLock>(new PortLock(""));
    struct stat lockStat {};
    const time_t written = ::stat(path.c_str(), &lockStat) == 0 ? lockStat.st_mtime : 0;
    const long pid = lockFilePid(path);
    if (pid == ::getpid()) return std::unique_ptr<PortLock>(new PortLock(path));
    struct stat deviceStat {};
    const dev_t rdev = ::fstat(fd, &deviceStat) == 0 ? deviceStat.st_rdev : 0;
    if (canHoldLine(pid, rdev, written))
      inUse(device, describeProcess(pid) + " (lock file " + path + ")");
    ::unlink(path.c_str());  // stale: its process has gone, or cannot be holding the line
  }
  return std::unique_ptr<PortLock>(new PortLock(""));
}

PortLock::~PortLock() {
  if (!lockFile_.empty() && lockFilePid(lockFile_) == ::getpid()) ::unlink(lockFile_.c_str());
}

}  // namespace vok
