// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing the serial line to the controller. The line is opened at start-up
// with the settings vok232.cfg gives (kept in Station::serialSettings), closed when the
// device goes away, and opened again with the same settings when it returns.
#pragma once

#include "state/station.h"

namespace vok {

// Opens the line with st.serialSettings; dev.serial is the open line afterwards. Fails
// as the serial line's open does: 68 when the device is not there, 70 when it may not
// be opened, 64 for settings it does not take, 24 when the controller is not ready.
void openLine(Station& st);

// Closes the line, if one is open; dev.serial is null afterwards. Never fails.
void closeLine(Station& st);

}  // namespace vok
