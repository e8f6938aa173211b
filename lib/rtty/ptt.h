// SPDX-License-Identifier: GPL-3.0-or-later
// The push-to-talk line, through Hamlib.
//
// How it works: `type` says how the transmitter is keyed. "none" (VOX: the radio keys
// itself on the audio) does nothing. "cat" keys it by command through the rig's CAT
// port (rig model and device, and its serial speed). "rts" and "dtr" raise that line of
// a serial port, "cm108" a GPIO of a CM108 USB sound interface (/dev/hidrawN); these
// need no CAT: they go through Hamlib's dummy rig (model 1) unless a model is given.
// Model 1 with type "cat" is Hamlib's dummy rig, which remembers its PTT: the tests
// key it.
//
// openPtt throws std::runtime_error naming the setting or the Hamlib step that failed
// (an unknown model, a port that will not open). set() throws the same way when the
// rig refuses; the controller reports it and goes on (the audio still goes out).
#pragma once

#include <memory>
#include <string>

namespace vok::rtty {

struct PttOptions {
  std::string type = "none";  // none, cat, rts, dtr, cm108
  int rigModel = 1;           // Hamlib's model number; 1 is the dummy rig
  std::string rigDevice;      // the CAT port, for cat
  int rigSpeed = 0;           // the CAT port's speed; 0 for the model's default
  std::string pttDevice;      // the serial port or hidraw device, for rts, dtr, cm108
};

class Ptt {
 public:
  virtual ~Ptt() = default;
  virtual void set(bool on) = 0;
  // What the rig says the PTT is.
  virtual bool get() = 0;
};

std::unique_ptr<Ptt> openPtt(const PttOptions& options);

}  // namespace vok::rtty
