// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors kept free for what the station itself must open, whatever its clients hold.
//
// How it works: every reader or client the station serves on a socket of its own (the
// publish socket, the control socket) holds one descriptor while it is connected. A
// server takes a waiting connection with acceptClient(), which keeps it only when, with
// it open, at least kOwnDescriptors descriptors are still free below the process's limit
// (the soft RLIMIT_NOFILE): enough for everything the station opens in the course of a
// command (a message file and its directory, the session log, the listing, the serial
// line and its lock file again after a hang-up, a command's pipes, the sound card). A
// connection past that is accepted and closed at once, so its client sees the end of
// the connection instead of waiting in the queue. However many clients come, the
// station's own opens never meet "Too many open files".
//
// The free descriptors are counted in /proc/self/fd at each connection taken (an open
// one numbered past the limit, inherited from a parent, takes no room); where that
// cannot be read, the number of the descriptor accept gave (every lower one is in use)
// stands for those in use.
//
//   const Accepted client = acceptClient(listenFd);
//   if (client.fd >= 0) keep(client.fd);
//   else if (client.refused) sayOnce("no room for another client");
//   // else: nobody is waiting
//
// Failures: none are thrown; a connection that cannot be judged is refused.
#pragma once

namespace vok {

// Descriptors left free for the station's own use beside those its clients hold.
inline constexpr long kOwnDescriptors = 32;

// The soft limit on open descriptors (RLIMIT_NOFILE); a very large number when unlimited.
long descriptorLimit();

// Descriptors open in this process now, or -1 when they cannot be counted.
long openDescriptors();

// Descriptors the process can still open: the numbers below its limit not in use, or -1
// when they cannot be counted.
long freeDescriptors();

// Whether the process still has `reserve` descriptors free.
bool descriptorsToSpare(long reserve = kOwnDescriptors);

struct Accepted {
  int fd = -1;           // the client's descriptor (non-blocking, close-on-exec), or -1
  bool refused = false;  // a client came and was turned away: no room beside the reserve
};

// Takes one connection waiting on `listenFd` (a listening, non-blocking socket). fd -1
// and refused false: nobody waits, or accept failed (the next call tries again).
Accepted acceptClient(int listenFd);

}  // namespace vok
