// SPDX-License-Identifier: GPL-3.0-or-later
// The logged-in station: the banner, the prompt after every command, the assembly of
// command lines from received characters and the SysOp's keys, and the two sign-offs.
#pragma once

#include <cstdint>

#include "state/states.h"
#include "station/station.h"

namespace vok {

// Counted passes of the command wait loop after which a silent user is signed off.
inline constexpr std::uint32_t kLoginTimeoutPasses = 35000;

// The login banner; continues at the prompt step's key-down.
StateId login(Station& st);
// Two empty lines and the prompt, then the key-down and the reset.
StateId promptStep(Controller& controller, Location& step, const StationConfig& config);
// The prompt step from its key-down on: the key-down, then the line state of `s` reset.
StateId promptKeyDown(Controller& controller, Location& step, SessionState& s);
// The command wait loop; hands each complete line to the dispatcher.
StateId commandWait(Station& st);
// ".EXIT": the sign-off; continues at the idle screen.
StateId exitSignOff(Station& st, const std::string& commandLine);
// The sign-off after kLoginTimeoutPasses silent passes; continues at the idle screen.
StateId timeoutSignOff(Station& st);
// The session ended by the SysOp from afar: what the caller was doing stops (an upload
// keeps its whole lines), then the sign-off of ".EXIT"; continues at the idle screen.
StateId endSession(Station& st);
// Off the air with a caller logged in: what the caller was doing stops (an upload keeps
// its whole lines), nothing is said to them; continues at the idle screen.
StateId dropCaller(Station& st);

// "De <callsign> VOK: Next?"
std::string promptLine(const StationConfig& config);

}  // namespace vok
