// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/harness_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vok::test {

namespace {

// The length test comes first, so a text that ends too soon gives false before any character is
// indexed.
bool isDigits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // With the descriptor marked -1, a second call does nothing, so an explicit close and a later
  // one in a destructor can both run.
  fd = -1;
}

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl O_NONBLOCK");
}

void setCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) fail("fcntl FD_CLOEXEC");
}

void killAndReap(pid_t pid, int sig) {
  ::kill(pid, sig);
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR waits again; any other
  // error ends the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string makeScratchDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the name it chose over the X's in place, so `pattern` holds the finished path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  return pattern;
}

// Reads until the descriptor has nothing more, so one call may append many buffers. On a blocking
// descriptor it would wait instead of meeting EAGAIN. Bytes that came before the end are in `log`
// even when the answer is false.
bool readAvailable(int fd, std::string& log) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      log.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// The order of the tests keeps the indexing in range: after two digits at `at`, s[at + 2] is at
// worst the terminating null, which is no colon. Only the shape is checked, so 99:99:99 passes.
bool isTimeText(const std::string& s, std::size_t at) {
  return isDigits(s, at, 2) && s[at + 2] == ':' && isDigits(s, at + 3, 2) && s[at + 5] == ':' &&
         isDigits(s, at + 6, 2);
}

bool isDateText(const std::string& s, std::size_t at) {
  return isDigits(s, at, 2) && s[at + 2] == '-' && isDigits(s, at + 3, 2) && s[at + 5] == '-' &&
         isDigits(s, at + 6, 4);
}

std::string stationConfig(const std::string& callsign, const std::string& port) {
  return callsign + "\r\nHiram\r\n" + port + "\r\n9600\r\nN\r\n8\r\n1\r\n";
}

std::string besideThisProgram(const char* name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  // readlink adds no terminating null, so the string is built from the returned length.
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which lets the system choose one; getsockname then reads the
  // choice back. The port is not held once the socket is closed.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

// Counts from the first place the opening ten characters occur and stops at the first difference.
// With message "ABCDEFGHIJKL" and heard "xxABCDEFGHIJKQ", `at` is 2 and the result is 11.
std::size_t heardOf(const std::string& heard, const std::string& message) {
  const std::size_t at = heard.find(message.substr(0, 10));
  if (at == std::string::npos) return 0;
  std::size_t n = 0;
  while (at + n < heard.size() && n < message.size() && heard[at + n] == message[n]) ++n;
  return n;
}

}  // namespace vok::test
