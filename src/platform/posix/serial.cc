// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/failure.h"
#include "terminal/terminal.h"

namespace vok {

namespace {

constexpr int kCloseDrainMs = 2000;        // queued output may take this long to leave at the end
constexpr std::size_t kPumpLimit = 65536;  // bytes per pump, so a flooding far end cannot hold it

std::string errnoText(int err) { return std::strerror(err); }

// What to do about a device the station may not open: serial devices belong to a group
// (dialout on Debian and Ubuntu) whose members may use them.
std::string permissionAdvice(const std::string& device) {
  struct stat st {};
  std::string name = "dialout";
  if (::stat(device.c_str(), &st) == 0 && st.st_gid != 0) {
    if (const struct group* g = ::getgrgid(st.st_gid); g != nullptr) name = g->gr_name;
  }
  return "; serial devices are for the members of the group " + name +
         ": add the station's user to it (sudo usermod -aG " + name + " $USER) and log in again";
}

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* lineName(int line) {
  return line == TIOCM_CTS ? "clear-to-send (CTS)" : "data-set-ready (DSR)";
}

std::string describe(const SerialSettings& s) {
  const char* stop = s.stopBitsTimes2 == 2 ? "1" : s.stopBitsTimes2 == 3 ? "1.5" : "2";
  return std::to_string(s.speed) + " bits per second, parity " + s.parity + ", " +
         std::to_string(s.dataBits) + " data bits, " + stop + " stop bits";
}

}  // namespace

// --- PosixSerial -------------------------------------------------------------------

PosixSerial::PosixSerial(int fd, std::string device, const termios& original,
                         std::unique_ptr<PortLock> lock)
    : fd_(fd), device_(std::move(device)), original_(original), lock_(std::move(lock)) {}

PosixSerial::~PosixSerial() {
  if (!hungUp_) {
    // Let what is queued leave at the line's own speed before the old settings return,
    // but not for ever.
    const std::int64_t until = steadyMs() + kCloseDrainMs;
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && steadyMs() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::tcsetattr(fd_, queued > 0 ? TCSANOW : TCSADRAIN, &original_);
  }
  ::close(fd_);
}

std::unique_ptr<PosixSerial> PosixSerial::open(const SerialSettings& settings,
                                               const std::string& lockDirectory) {
  const std::string& device = settings.device;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // EIO: a port whose node exists without a UART behind it.
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == EIO)
      throw Failure(code::kDeviceUnavailable, "serial device " + device + " is not there");
    const std::string why = "serial device " + device + " cannot be opened: " + errnoText(err);
    if (err == EACCES || err == EPERM)
      throw Failure(code::kPermissionDenied, why + permissionAdvice(device));
    if (err == EBUSY) throw Failure(code::kDeviceUnavailable, why);
    throw Failure(code::kDeviceFault, why);
  }
  std::unique_ptr<PortLock> lock;
  try {
    lock = PortLock::take(fd, device, lockDirectory);
  } catch (...) {
    ::close(fd);
    throw;
  }
  termios original{};
  if (::tcgetattr(fd, &original) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == ENOTTY) throw Failure(code::kDeviceUnavailable, device + " is not a serial device");
    throw Failure(code::kDeviceFault, "serial device " + device + ": " + errnoText(err));
  }
  // From here the line owns the descriptor: a failure below restores and closes it.
  std::unique_ptr<PosixSerial> line(new PosixSerial(fd, device, original, std::move(lock)));

  const termios wanted = lineTermios(settings, original);
  if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
    const int err = errno;
    throw Failure(code::kInvalidSettings, "serial device " + device + " does not take " +
                                              describe(settings) + ": " + errnoText(err));
  }
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0) {
    const int err = errno;
    if (err != ENOTTY && err != EINVAL)
      throw Failure(code::kDeviceFault,
                    "serial device " + device + ": modem lines: " + errnoText(err));
    line->hasModemLines_ = false;
  }
  // tcsetattr succeeds when the driver took any part of the settings, so look at what it
  // kept. A device without modem lines has no character frame to set (a pseudo-terminal
  // always reports 8 bits without parity): only its speed is checked.
  termios actual{};
  ::tcgetattr(fd, &actual);
  const bool frameKept =
      !line->hasModemLines_ || (actual.c_cflag & kFrameBits) == (wanted.c_cflag & kFrameBits);
  if (!frameKept || cfgetospeed(&actual) != cfgetospeed(&wanted))
    throw Failure(code::kInvalidSettings,
                  "serial device " + device + " does not take " + describe(settings));
  // Whatever arrived under the old settings is not the controller's.
  ::tcflush(fd, TCIOFLUSH);

  if (line->hasModemLines_) {
    const int raise = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &raise) != 0) {
      const int err = errno;
      throw Failure(code::kDeviceFault,
                    "serial device " + device + ": raising DTR and RTS: " + errnoText(err));
    }
    // The wait at the open is long: a stop signal ends it.
    HandshakeIo io = line->handshakeIo();
    io.pause = [pause = io.pause](int ms) {
      pause(ms);
      throwIfStopRequested();
    };
    if (awaitLines(io, {TIOCM_DSR}, kOpenReadyMs) != 0)
      throw Failure(code::kDeviceTimeout, "serial device " + device +
                                              ": the controller did not assert " +
                                              lineName(TIOCM_DSR) + " within 10 seconds");
  }
  return line;
}

int PosixSerial::modemLines() {
  int bits = 0;
  if (hungUp_) lost();
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    const int err = errno;
    if (err == EIO) {
      hungUp_ = true;
      lost();
    }
    throw Failure(code::kDeviceFault,
                  "serial device " + device_ + ": modem lines: " + errnoText(err));
  }
  return bits;
}

HandshakeIo PosixSerial::handshakeIo() {
  return HandshakeIo{
      [this] { return modemLines(); },
      [] { return steadyMs(); },
      [this](int ms) {
        // Characters keep arriving while the station waits for the controller.
        pollfd p{pollFd(), pollEvents(), 0};
        if (::poll(&p, 1, ms) > 0) takeIn();
      },
  };
}

void PosixSerial::pump() {
  noteDriverLosses();
  unsigned char buffer[1024];
  std::size_t taken = 0;
  while (!hungUp_ && taken < kPumpLimit && ring_.room() > 0) {
    // A byte read is at most one character, so this never overflows the ring.
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, ring_.room()));
    if (n > 0) {
      ring_.take(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      hungUp_ = true;  // 0, EIO or another error: the device has gone
    }
  }
}

void PosixSerial::lost() const { throw lineLostFailure(device_, "hung up (gone away)"); }

void PosixSerial::takeIn() {
  if (!ringFull()) {
    pump();
    return;
  }
  // No room to read into, so the hang-up is asked of poll itself.
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
}

void PosixSerial::onReadable() {
  const bool knownBefore = hungUp_;
  takeIn();
  if (hungUp_ && (ring_.size() == 0 || knownBefore)) lost();
}

void PosixSerial::noteDriverLosses() {
  if (!hasLossCounts_) return;
  serial_icounter_struct counts{};
  if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
    hasLossCounts_ = false;  // a pseudo-terminal or a driver that keeps no counts
    return;
  }
  const long lost = static_cast<long>(counts.overrun) + counts.buf_overrun;
  if (lossCount_ >= 0 && lost != lossCount_) ring_.markLost();
  lossCount_ = lost;
}

std::size_t PosixSerial::charsWaiting() {
  // Asked between every two received characters: a flood of text never holds up a stop.
  throwIfStopRequested();
  pump();
  if (hungUp_ && ring_.size() == 0) lost();
  return ring_.size();
}

unsigned char PosixSerial::readChar() {
  if (ring_.size() == 0) pump();
  return ring_.readChar();
}

void PosixSerial::awaitWritable(std::int64_t until) {
  for (;;) {
    const std::int64_t left = until - steadyMs();
    if (left <= 0)
      throw Failure(code::kDeviceTimeout,
                    "serial device " + device_ + " took no character for 1000 ms");
    pollfd p{fd_, static_cast<short>(ring_.room() > 0 ? POLLIN | POLLOUT : POLLOUT), 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    const int err = errno;
    if (ready < 0 && err != EINTR)
      throw Failure(code::kDeviceFault, "serial device " + device_ + ": " + errnoText(err));
    if (ready <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) pump();
    if (hungUp_) lost();
    if (p.revents & POLLOUT) return;
  }
}

void PosixSerial::writeByte(unsigned char byte) {
  if (hungUp_) lost();
  if (hasModemLines_) {
    const int missing = awaitLines(handshakeIo(), {TIOCM_CTS, TIOCM_DSR}, kWriteReadyMs);
    if (missing != 0)
      throw Failure(code::kDeviceTimeout, "serial device " + device_ +
                                              ": the controller did not assert " +
                                              lineName(missing) + " within 1000 ms");
  }
  const std::int64_t until = steadyMs() + kWriteReadyMs;  // for the kernel to take the byte
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return;
    const int err = n < 0 ? errno : 0;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      awaitWritable(until);
      continue;
    }
    if (n == 0 || err == EIO) {
      hungUp_ = true;
      lost();
    }
    throw Failure(code::kDeviceFault, "serial device " + device_ + ": " + errnoText(err));
  }
}

}  // namespace vok
