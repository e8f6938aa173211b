// SPDX-License-Identifier: GPL-3.0-or-later
// The transmitter and the controller's input as the station last set them. Only the
// controller (link/controller.h) changes them, through ControllerAccess, which its own
// file defines; everyone else reads them here.
#pragma once

#include <cstdint>

namespace vok {

namespace test {
struct TransmitterSetup;  // the tests' way to start a station keyed, paused or paced
}

class Transmitter {
 public:
  // Keyed by a remote key-up, unkeyed by the key-down.
  bool transmitting() const { return transmitting_; }
  // DC3 written during an upload, no DC1 since.
  bool flowPaused() const { return flowPaused_; }
  // Ticks after each paced character; set at every logon test.
  std::uint16_t pacingTicks() const { return pacingTicks_; }
  // The clock tick of the key-up that began this transmission.
  std::uint32_t keyUpTick() const { return keyUpTick_; }
  // The clock tick the callsign last went out over the air.
  std::uint32_t callsignTick() const { return callsignTick_; }

 private:
  friend struct ControllerAccess;
  friend struct test::TransmitterSetup;

  bool transmitting_ = false;
  bool flowPaused_ = false;
  std::uint16_t pacingTicks_ = 0;
  std::uint32_t keyUpTick_ = 0;
  std::uint32_t callsignTick_ = 0;
};

}  // namespace vok
