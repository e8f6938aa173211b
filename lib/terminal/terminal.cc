// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "base/failure.h"

namespace vok {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gSuspendPending = 0;  // SIGTSTP arrived, not yet acted on

std::function<void()> gBeforeStop;
std::function<void()> gAfterContinue;

// The console and, at most, a few more terminals; the station has two at the most.
struct Remembered {
  int fd = -1;  // -1: slot free
  termios original{};
  termios raw{};  // the raw mode set, put back after a suspension
};
Remembered gRemembered[4];

bool gAtExitRegistered = false;
bool gHandlersInstalled = false;
std::terminate_handler gPreviousTerminate = nullptr;

// Both ends of the pipe the stop handler writes a byte to, so that a poll started just
// before the signal arrived still wakes at once.
int gWakePipe[2] = {-1, -1};

void wakeWaits() {
  if (gWakePipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gWakePipe[1], &byte, 1);
    errno = saved;
  }
}

extern "C" void noteStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
  wakeWaits();
}

extern "C" void noteSuspendSignal(int) {
  gSuspendPending = 1;
  wakeWaits();
}

// Empties the wake-up pipe once a suspension has been acted on, so that waits block again.
void drainWakePipe() {
  if (gWakePipe[0] < 0) return;
  char buffer[64];
  while (read(gWakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void reenterRawModes() {
  for (Remembered& r : gRemembered) {
    if (r.fd < 0) continue;
    while (tcsetattr(r.fd, TCSANOW, &r.raw) != 0 && errno == EINTR) {
    }
  }
}

// SIGTSTP: leave the devices safe, stop, and on SIGCONT take up where things were.
void suspend() {
  gSuspendPending = 0;
  drainWakePipe();
  if (gBeforeStop) gBeforeStop();
  restoreTerminals();
  raise(SIGSTOP);  // returns once SIGCONT has arrived
  reenterRawModes();
  if (gAfterContinue) gAfterContinue();
}

void restoreAtExit() { restoreTerminals(); }

[[noreturn]] void restoreThenTerminate() {
  restoreTerminals();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

Remembered* find(int fd) {
  for (Remembered& r : gRemembered)
    if (r.fd == fd) return &r;
  return nullptr;
}

[[noreturn]] void refused(const char* what, int fd, int err) {
  throw Failure(code::kDeviceFault, std::string(what) + " of the console (descriptor " +
                                        std::to_string(fd) + "): " + std::strerror(err));
}

}  // namespace

void installStopHandlers() {
  if (gHandlersInstalled) return;
  if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleeping poll must return EINTR
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  action.sa_handler = noteSuspendSignal;
  sigaction(SIGTSTP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  gPreviousTerminate = std::set_terminate(restoreThenTerminate);
  gHandlersInstalled = true;
}

bool stopRequested() { return gStopSignal != 0; }

int stopWakeFd() { return gWakePipe[0]; }

int stopSignal() { return gStopSignal; }

void throwIfStopRequested() {
  if (gStopSignal != 0) throw StopRequested{gStopSignal};
  if (gSuspendPending == 0) return;
  suspend();
  if (gStopSignal != 0) throw StopRequested{gStopSignal};  // stopped while suspended
}

void setSuspendHooks(std::function<void()> beforeStop, std::function<void()> afterContinue) {
  gBeforeStop = std::move(beforeStop);
  gAfterContinue = std::move(afterContinue);
}

void setRawInput(termios& t) {
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
}

bool enterRawMode(int fd) {
  if (!isatty(fd)) return false;
  termios now{};
  if (tcgetattr(fd, &now) != 0) refused("reading the settings", fd, errno);

  if (find(fd) == nullptr) {
    Remembered* slot = find(-1);
    if (slot == nullptr) throw Failure(code::kDeviceFault, "too many terminals to restore");
    slot->fd = fd;
    slot->original = now;
    if (!gAtExitRegistered) gAtExitRegistered = std::atexit(restoreAtExit) == 0;
  }

  termios raw = now;
  setRawInput(raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  find(fd)->raw = raw;
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &raw);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) refused("setting raw mode", fd, errno);
  return true;
}

void restoreTerminal(int fd) {
  if (fd < 0) return;
  Remembered* r = find(fd);
  if (r == nullptr) return;
  while (tcsetattr(r->fd, TCSANOW, &r->original) != 0 && errno == EINTR) {
  }
  r->fd = -1;
}

void restoreTerminals() {
  const int saved = errno;
  for (Remembered& r : gRemembered) {
    if (r.fd < 0) continue;
    while (tcsetattr(r.fd, TCSANOW, &r.original) != 0 && errno == EINTR) {
    }
  }
  errno = saved;
}

}  // namespace vok
