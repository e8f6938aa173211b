// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace vok {

int writeFully(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a regular file that takes nothing will never take it
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int cutTo(int fd, off_t length) {
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace vok
