// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "terminal/terminal.h"

namespace vok::controller {

namespace {

// Reads errno when it throws, so call it straight after the failing step; where another call comes
// between, the caller has to save and restore errno first.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void makeRaw(termios& t) {
  setRawInput(t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

PseudoTerminal::PseudoTerminal() {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; the slave is
  // opened with it for the same reason.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) fail("cannot open a pseudo-terminal");
  try {
    // The slave can be opened only after grantpt and unlockpt, so these two steps stay ahead of
    // the open below.
    if (grantpt(master_) != 0) fail("cannot grant the pseudo-terminal");
    if (unlockpt(master_) != 0) fail("cannot unlock the pseudo-terminal");
    const char* name = ptsname(master_);
    if (name == nullptr) fail("cannot name the pseudo-terminal");
    // ptsname may return a static buffer that its next call overwrites, so the name is copied at
    // once.
    slavePath_ = name;
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) fail("cannot open " + slavePath_);
    termios t{};
    if (tcgetattr(slave_, &t) != 0) fail("cannot read the settings of " + slavePath_);
    makeRaw(t);
    if (tcsetattr(slave_, TCSANOW, &t) != 0) fail("cannot set raw mode on " + slavePath_);
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
      fail("cannot make the pseudo-terminal non-blocking");
    }
  } catch (...) {
    // A constructor that throws never has its destructor run, so both descriptors are closed here;
    // slave_ is still -1 when a step before its open failed.
    if (slave_ >= 0) close(slave_);
    close(master_);
    throw;
  }
}

void PseudoTerminal::holdStation(bool hold) {
  // Acts on our own slave descriptor, yet stops the station's writes too, because output flow
  // belongs to the terminal and not to one descriptor.
  if (tcflow(slave_, hold ? TCOOFF : TCOON) != 0) {
    fail(std::string("cannot ") + (hold ? "hold back" : "let go") + " what the station writes");
  }
}

std::size_t PseudoTerminal::passToStation(const std::string& bytes) {
  std::size_t dropped = 0;
  // Taken whole or not at all: with 65,000 bytes held, 600 more would make 65,600, over 65,536, so
  // all 600 are dropped. What is held is still offered to the line below.
  if (held_.size() + bytes.size() > kHeldMax)
    dropped = bytes.size();
  else
    held_ += bytes;
  while (!held_.empty()) {
    const ssize_t n = write(master_, held_.data(), held_.size());
    if (n <= 0) break;  // the line is full: poll says when it takes more
    // A write may take only a part; just that front part is erased, so the rest goes out later in
    // its order.
    held_.erase(0, static_cast<std::size_t>(n));
  }
  return dropped;
}

PseudoTerminal::~PseudoTerminal() {
  close(slave_);
  close(master_);
}

DeviceLink::DeviceLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
  struct stat st {};
  // lstat looks at the link itself, while stat below follows it. A link whose stat fails passes
  // both tests and is replaced.
  if (lstat(path_.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      // lstat succeeded, so errno holds no reason of its own; fail needs one to word.
      errno = EEXIST;
      fail("will not replace " + path_ + " with a link: it is not a symbolic link");
    }
    struct stat leads {};
    if (stat(path_.c_str(), &leads) == 0) {
      char points[4096];
      const ssize_t n = readlink(path_.c_str(), points, sizeof points);
      throw std::runtime_error(
          "will not replace the link " + path_ + ": it leads to " +
          (n > 0 ? std::string(points, static_cast<std::size_t>(n)) : std::string("a device")) +
          ", which is there, perhaps another stand-in's line in use; remove the link if no "
          "other stand-in runs");
    }
  }
  // Made beside it and renamed over it, so the old link is replaced in one step.
  const std::string fresh = path_ + ".new" + std::to_string(getpid());
  // A leftover under this name would make symlink fail with EEXIST. The result is ignored, since
  // usually there is nothing to remove.
  unlink(fresh.c_str());
  if (symlink(target_.c_str(), fresh.c_str()) != 0) fail("cannot make the link " + fresh);
  if (rename(fresh.c_str(), path_.c_str()) != 0) {
    // unlink may change errno, and fail has to report why rename failed.
    const int saved = errno;
    unlink(fresh.c_str());
    errno = saved;
    fail("cannot make the link " + path_);
  }
}

DeviceLink::~DeviceLink() {
  char points[4096];
  const ssize_t n = readlink(path_.c_str(), points, sizeof points);
  if (n >= 0 && std::string(points, static_cast<std::size_t>(n)) == target_) {
    unlink(path_.c_str());
  }
}

}  // namespace vok::controller
