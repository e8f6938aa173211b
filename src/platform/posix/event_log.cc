#include "platform/posix/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vok {

bool PosixEventLog::append(const std::string& line, std::string& why) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  const std::string bytes = line + "\n";
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n == static_cast<ssize_t>(bytes.size())) return true;
  why = n < 0 ? std::strerror(err) : "the line was cut short (disk full?)";
  return false;
}

}  // namespace vok
