// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd_io.h"

namespace vok {

bool PosixEventLog::append(const std::string& line, std::string& why) {
  // O_NONBLOCK: a FIFO opens at once, to be refused below; O_NOFOLLOW: a link, even one
  // to nothing, is never written through.
  const int fd =
      ::open(path_.c_str(),
             O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link, which the log is never written through"
                         : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file" : "it is not a regular file";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);  // a regular file's writes block as ever
  // A line torn by someone else (or by a crash mid-write) is ended first, so that this
  // one stands on a line of its own.
  char last = '\n';
  const bool torn = st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
  std::string bytes(torn ? 1 : 0, '\n');
  bytes.append(line);
  bytes.push_back('\n');
  const int err = writeFully(fd, bytes.data(), bytes.size());
  if (err != 0) {
    // All or nothing: a part of the line is cut off again, or the next line would be
    // joined to it.
    cutTo(fd, st.st_size);
    why = std::strerror(err);
    if (err == EFBIG || err == ENOSPC) why.append(" (disk full?)");
  }
  ::close(fd);
  return err == 0;
}

}  // namespace vok
