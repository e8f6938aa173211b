// SPDX-License-Identifier: GPL-3.0-or-later
// The console terminal's settings and the way the station is stopped from outside.
//
// How it works: before the keyboard puts the console in raw mode, the settings it had
// are remembered here. restoreTerminals() puts every remembered terminal back as it
// was; it is idempotent and is reached by every way out: the normal end (an atexit
// handler registered with the first remembered terminal), a fatal error (main calls it,
// and exit() reaches it again harmlessly; an exception that escapes main reaches it
// through the terminate handler), and a stop signal.
//
// Stop signals: installStopHandlers() catches SIGTERM, SIGHUP, SIGINT and SIGQUIT with a
// handler that only notes the signal, installed without SA_RESTART so that a sleeping
// poll returns EINTR, and writing a byte to a wake-up pipe that every wait polls too, so
// a signal that arrives just before a wait still wakes the station. The waiter, the
// keyboard and the serial line (each time it is asked what has arrived, so a flood of
// received text cannot hold a stop up) then throw StopRequested; main catches it, leaves
// the controller receiving, restores the terminal and exits with 128 + signal. The
// console's own Ctrl-C never raises SIGINT: raw mode hands it over as a key. SIGPIPE is
// ignored, so a console that is a closed pipe gives EPIPE, not death; SIGXFSZ is ignored,
// so a write past a file-size limit (ulimit -f, LimitFSIZE=) fails with EFBIG, a full
// disk, instead of killing the station mid-line.
//
// Suspending: SIGTSTP (a job-control stop from outside) is noted the same way. At the
// next of those same points the station runs the hook given to setSuspendHooks (main
// unkeys the transmitter and restarts a paused controller), puts every remembered
// terminal back as it was, and stops itself (SIGSTOP). When SIGCONT wakes it, the
// terminals get their raw mode again and the resume hook puts the controller back as it
// was (keyed, paused), and the station goes on where it was.
//
// Failures: enterRawMode throws vok::Failure 25 (device fault) naming the system's
// answer when a terminal refuses its settings. Restoring never fails: a terminal that
// is gone (hung up) has nothing left to restore.
#pragma once

#include <termios.h>

#include <csignal>
#include <functional>

namespace vok {

// Thrown when a stop signal has arrived; `signal` is its number.
struct StopRequested {
  int signal;
};

// Installs the stop-signal handlers, ignores SIGPIPE and installs the terminate handler.
// Idempotent. main calls it first thing.
void installStopHandlers();

// True once SIGTERM, SIGHUP, SIGINT or SIGQUIT has arrived.
bool stopRequested();

// A descriptor that becomes readable when a stop signal arrives, for waits to poll
// beside their devices; -1 before installStopHandlers.
int stopWakeFd();

// The first stop signal that arrived, 0 before any.
int stopSignal();

// Throws StopRequested when a stop signal has arrived; suspends the station first when
// SIGTSTP has arrived (see above).
void throwIfStopRequested();

// What to do with the devices just before the station stops itself for SIGTSTP, and
// just after SIGCONT wakes it. Either may be empty; neither may throw.
void setSuspendHooks(std::function<void()> beforeStop, std::function<void()> afterContinue);

// The input side of raw mode, which every terminal the station and its stand-in set up
// starts from: no echo, no line editing, no signal keys, no XON/XOFF, no translation or
// stripping of what arrives. Output processing, framing and read timing stay as they are,
// for the caller to set.
void setRawInput(termios& t);

// When fd is a terminal: remembers its settings (the first time), then sets the
// keyboard's raw mode: no echo, no line editing, no signal keys, no XON/XOFF, carriage
// return left as it is, reads that return at once (VMIN 0, VTIME 0). Output processing
// stays as it was. Returns false, changing nothing, when fd is not a terminal.
bool enterRawMode(int fd);

// Puts the remembered settings of fd back and forgets them; nothing when none are held.
void restoreTerminal(int fd);

// Puts every remembered terminal back as it was. Idempotent; keeps what it remembers,
// so a later call restores again.
void restoreTerminals();

}  // namespace vok
