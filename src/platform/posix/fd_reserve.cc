// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/fd_reserve.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace vok {

namespace {

// Descriptors open numbered below `below`, or -1 when they cannot be counted.
long countOpen(long below) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;  // not mounted, or no descriptor left even for this
  const int own = ::dirfd(dir);
  long n = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const long fd = std::strtol(e->d_name, nullptr, 10);
    if (fd != own && fd < below) ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace

long descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(LONG_MAX))
    return LONG_MAX;
  return static_cast<long>(limit.rlim_cur);
}

long openDescriptors() { return countOpen(LONG_MAX); }

long freeDescriptors() {
  const long limit = descriptorLimit();
  const long open = countOpen(limit);
  return open < 0 ? -1 : limit - open;
}

bool descriptorsToSpare(long reserve) { return freeDescriptors() >= reserve; }

Accepted acceptClient(int listenFd) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return {};
  long free = freeDescriptors();
  if (free < 0) free = descriptorLimit() - (fd + 1L);  // every one below the new one is in use
  if (free >= kOwnDescriptors) return {fd, false};
  ::close(fd);
  return {-1, true};
}

}  // namespace vok
