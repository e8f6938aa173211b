// SPDX-License-Identifier: GPL-3.0-or-later
// What the service manager is told of the station's states: ready once the title screen
// is passed, and the status line `systemctl status` shows:
//   "Waiting for logon"              at the idle monitor
//   "Session since 14:02"            logged in (UTC: the banner's logon time, said once
//                                    the banner has taken it after the key-up);
//                                    "Local session since 14:02" for Ctrl-A
//   "Line lost: /dev/ttyUSB0"        waiting for the serial device to come back
// Off the air each is said after "Off the air; " ("Off the air; waiting for logon").
#pragma once

#include <string>

#include "state/states.h"
#include "station/station.h"

namespace vok {

// The status line for the station about to run `next`; empty when `next` leaves it as
// it was (the start-up, an identification, the end).
std::string serviceStatus(Station& st, StateId next);

// Tells the station's notifier, if it has one, of the state about to run: readiness with
// the first status (the title screen is passed then), the status line when it changes.
void reportState(Station& st, StateId next);

}  // namespace vok
