// SPDX-License-Identifier: GPL-3.0-or-later
// The line lost: when the serial device goes away (a USB adapter unplugged, the
// controller's far end closed), the error trap ends the session in progress and closes
// the line, and the station waits here for the device to return instead of ending.
//
// How it works: about once a second the line is opened again with the same settings;
// a device that is not there yet is simply waited for, any other reason it cannot be
// opened (a device that is back but not yet usable, a controller not ready) is shown
// once and waited out the same way. Between tries the station sleeps; Ctrl-E ends the
// program as at the idle monitor. Once the line is open the station says so and goes on
// at the idle reset, which sends the setup commands. A path under /dev/serial/by-id
// names the same adapter whichever ttyUSB number it comes back as.
#pragma once

#include "state/states.h"
#include "station/station.h"

namespace vok {

// Ticks between two tries to open the line again.
inline constexpr std::uint32_t kReopenTicks = 18;

// Waits for the device, reopens it, and continues at the idle reset (or the program's
// end on Ctrl-E).
StateId lineWait(Station& st);

}  // namespace vok
