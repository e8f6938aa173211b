// The console terminal's settings and the way the station is stopped from outside.
//
// How it works: before the keyboard puts the console in raw mode, the settings it had
// are remembered here. restoreTerminals() puts every remembered terminal back as it
// was; it is idempotent and is reached by every way out: the normal end (an atexit
// handler registered with the first remembered terminal), a fatal error (main calls it,
// and exit() reaches it again harmlessly; an exception that escapes main reaches it
// through the terminate handler), and a stop signal.
//
// Stop signals: installStopHandlers() catches SIGTERM, SIGHUP and SIGINT with a handler
// that only notes the signal, installed without SA_RESTART so that a sleeping poll
// returns EINTR, and writing a byte to a wake-up pipe that every wait polls too, so a
// signal that arrives just before a wait still wakes the station. The waiter and the keyboard then
// throw StopRequested; main catches it, restores the terminal and exits with 128 + signal. The
// console's own Ctrl-C never raises SIGINT: raw mode hands it over as a key. SIGPIPE is ignored, so
// a console that is a closed pipe gives EPIPE, not death.
//
// Failures: enterRawMode throws vok::Failure 25 (device fault) naming the system's
// answer when a terminal refuses its settings. Restoring never fails: a terminal that
// is gone (hung up) has nothing left to restore.
#pragma once

#include <termios.h>

#include <csignal>

namespace vok {

// Thrown when a stop signal has arrived; `signal` is its number.
struct StopRequested {
  int signal;
};

// Installs the stop-signal handlers, ignores SIGPIPE and installs the terminate handler.
// Idempotent. main calls it first thing.
void installStopHandlers();

// True once SIGTERM, SIGHUP or SIGINT has arrived.
bool stopRequested();

// A descriptor that becomes readable when a stop signal arrives, for waits to poll
// beside their devices; -1 before installStopHandlers.
int stopWakeFd();

// The first stop signal that arrived, 0 before any.
int stopSignal();

// Throws StopRequested when a stop signal has arrived.
void throwIfStopRequested();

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
