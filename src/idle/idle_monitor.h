// SPDX-License-Identifier: GPL-3.0-or-later
// The idle monitor: shows what the controller decodes from the air, passes the SysOp's
// keys to the controller, and tests every line for the logon word. Ctrl-A opens a local
// login, Ctrl-B sends the identification, Ctrl-E ends the program.
#pragma once

#include "state/states.h"
#include "station/station.h"

namespace vok {

// Clears the screen and shows the SysOp's keys (Ctrl-O too, and that the station is
// off the air, when `offAir`). Continues at the idle reset.
StateId idleScreen(Screen& screen, bool offAir);
// Resets the state, shows the waiting notice and sends the setup commands.
StateId idleReset(Station& st);
// The monitor loop. Ends in a login, the identification, or the program's end.
StateId monitor(Station& st);

// The closing screen; the program ends with status 0.
StateId exitScreen(Station& st);

// True when the line begins with the logon word: its first six characters (all of it
// when shorter) are exactly the word.
bool isLogon(const std::string& commandLine, const std::string& trigger);

}  // namespace vok
