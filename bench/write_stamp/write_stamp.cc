// SPDX-License-Identifier: GPL-3.0-or-later
// A library preloaded into the station by station_timing: it timestamps every write(2)
// the station makes to its serial line, so that the pacing can be measured where the
// station makes it and not only where a reader of the line sees it.
//
//   VOK_WRITE_STAMP_DEVICE  the serial device (as /proc/self/fd shows it, e.g. /dev/pts/7)
//   VOK_WRITE_STAMP_FILE    where the records go, appended one per write call
//
// Each call on a descriptor that leads to that device appends one Record: the
// CLOCK_MONOTONIC time just before the real write, what it returned, and its first byte.
// The record is written after the call, with open/write/close on the file each time, so
// nothing is lost when the station is killed and no descriptor of ours stays open for
// the station to close or reuse. Everything here is async-signal safe (clock_gettime,
// readlink, open, write, close); the settings are read once, when the library loads.
#include "write_stamp.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

char device[256];
char file[4096];
WriteFn realWrite = nullptr;

__attribute__((constructor)) void setUp() {
  realWrite = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  const char* d = std::getenv("VOK_WRITE_STAMP_DEVICE");
  const char* f = std::getenv("VOK_WRITE_STAMP_FILE");
  if (d == nullptr || f == nullptr || std::strlen(d) >= sizeof device ||
      std::strlen(f) >= sizeof file)
    return;  // nothing to stamp: device stays empty
  std::strcpy(device, d);
  std::strcpy(file, f);
}

// Whether `fd` leads to the device: its /proc/self/fd link names it exactly.
bool isDevice(int fd) {
  if (device[0] == '\0' || fd < 0) return false;
  char path[40] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(fd); n == 0 || v != 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t at = std::strlen(path);
  while (n > 0) path[at++] = digits[--n];
  path[at] = '\0';
  char target[sizeof device];
  const ssize_t len = ::readlink(path, target, sizeof target);
  return len > 0 && static_cast<std::size_t>(len) == std::strlen(device) &&
         std::memcmp(target, device, static_cast<std::size_t>(len)) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (realWrite == nullptr) {  // a write from another library's constructor, before ours
    realWrite = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
    if (realWrite == nullptr) {
      errno = ENOSYS;
      return -1;
    }
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int savedErrno = errno;
  const bool stamp = isDevice(fd);
  errno = savedErrno;
  const ssize_t result = realWrite(fd, buffer, count);
  if (!stamp) return result;
  const int writeErrno = errno;
  vok::bench::WriteStamp r{};
  r.nanos = static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  r.result = static_cast<std::int32_t>(result);
  r.error = result < 0 ? writeErrno : 0;
  r.firstByte = count > 0 ? *static_cast<const unsigned char*>(buffer) : 0;
  const int out = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out >= 0) {
    (void)!realWrite(out, &r, sizeof r);
    ::close(out);
  }
  errno = writeErrno;
  return result;
}
