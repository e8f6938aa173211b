// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-card controller without devices: the stand-in's mode machine toward the
// station, the RTTY modem toward the radio.
//
// How it works: the station's bytes go through the controller core
// (controller/controller_core.h), which reads the setup commands, the key-up, the key-down
// and DC3/DC1. What it puts on the air is coded in ITA2 (lower case folded, what ITA2
// cannot carry dropped and counted) and queued for the modulator behind the key-up; the
// key-down is queued behind the text, so the carrier drops only when everything before
// it has gone out. The queue is the transmit buffer: room() says how many of the
// station's bytes it takes now, and is 0 while it is full, so that the caller stops
// reading the station's line and the station's writes wait in the line instead of
// being lost. audio() is one block of the sound card: the samples heard are
// demodulated unless the transmitter is keyed (half duplex: the receiver is muted,
// and starts afresh when the carrier has dropped), and the samples to send are
// generated. Decoded text goes back through the core, which holds it while the
// station has paused the controller; CR and LF pass as received.
//
// Time is passed in by the caller. Nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "controller/controller_core.h"
#include "rtty/ita2.h"
#include "rtty/modem_options.h"
#include "rtty/modulator.h"
#include "rtty/receiver.h"

namespace vok::rtty {

using controller::StationEvent;
using controller::TimePoint;

class SoundController {
 public:
  // bufferMax: codes the transmit buffer holds, shifts included.
  explicit SoundController(const ModemOptions& options, std::size_t bufferMax = 64);

  // How many bytes of the station's may be taken now.
  std::size_t room() const;
  // Bytes the station wrote (at most room() of them); what they made the core do.
  std::vector<StationEvent> fromStation(std::string_view bytes);
  // One block of n samples: `heard` in, `sent` out.
  void audio(const float* heard, float* sent, std::size_t n, TimePoint now);
  // Decoded bytes due to the station now; handed over once.
  std::string forStation(TimePoint now) { return core_.dueForStation(now); }

  // Whether the transmitter is keyed (the push-to-talk line) after the last block.
  bool keyed() const { return modulator_.keyed(); }
  // Whether a carrier is heard.
  bool carrier() const { return receiver_.carrier(); }
  // What the receiver hears now (the tuning, the levels, the spectrum).
  AirStatus airStatus() const { return receiver_.airStatus(); }
  // Codes waiting in the transmit buffer.
  std::size_t buffered() const { return modulator_.queuedCodes(); }
  // Characters of the station's that ITA2 cannot carry, dropped.
  std::size_t dropped() const { return encoder_.dropped(); }
  // Characters heard while the station was transmitting, lost.
  std::size_t lostHeard() const { return lostHeard_; }

 private:
  std::size_t bufferMax_;
  controller::ControllerCore core_;
  Ita2Encoder encoder_;
  Modulator modulator_;
  Receiver receiver_;
  std::size_t lostHeard_ = 0;
};

}  // namespace vok::rtty
