// SPDX-License-Identifier: GPL-3.0-or-later
// A device the station's waits can sleep on: the POSIX serial line and keyboard.
#pragma once

#include <poll.h>

namespace vok {

class Pollable {
 public:
  virtual ~Pollable() = default;
  // The descriptor to poll for input, or -1 when there is nothing to wait for (a
  // line that hung up, a keyboard whose input ended).
  virtual int pollFd() const = 0;
  // The poll events to wait for on pollFd(): POLLIN, or 0 to be woken only by a hang-up
  // or an error (a serial line whose ring has no room for what is waiting).
  virtual short pollEvents() const { return POLLIN; }
  // Called when pollFd() is readable: take in what arrived (the serial line fills its
  // receive ring; the keyboard may do nothing and leave the bytes for readKey).
  virtual void onReadable() = 0;
  // Milliseconds after which the device may have something to read with no more input
  // arriving (a keyboard holding back a lone ESC decides it is the ESC key), or -1.
  virtual int decidesWithinMs() const { return -1; }
};

}  // namespace vok
