// SPDX-License-Identifier: GPL-3.0-or-later
// ".TALK": the user pages the SysOp, the speaker sounds the call, and the station waits
// for the SysOp. SPACE opens a keyboard-to-air chat until Ctrl-A; any other key, or the
// end of the wait, gives the user a polite refusal.
#pragma once

#include <cstdint>
#include <functional>

#include "state/states.h"
#include "station/station.h"

namespace vok {

// The idle count, continued from the command wait loop, at which the page gives up.
inline constexpr std::uint32_t kPageGiveUpPasses = 20000;

// The SysOp's page command (StationOptions::pageCommand), when one is set and the caller
// is on the air (a local login is the SysOp at the keyboard): started with the station's
// callsign and SysOp and the caller's logon time in its environment, and left to run on
// its own. A command that cannot be started is a line on the screen.
void notifySysop(Station& st);

// The call: five sweeps of ten tones, 100 to 1000 Hz, one duration unit each.
// `betweenTones`, when given, runs after each tone has started.
void soundCall(Speaker& speaker, const std::function<void()>& betweenTones = {});

// ".TALK": the replies and the call; continues at the page wait.
StateId pageSysop(Station& st, const std::string& commandLine);
// The wait for the SysOp: continues at the chat on SPACE, otherwise (any other key, or
// kPageGiveUpPasses counted passes) at the prompt after the refusal.
StateId pageWait(Station& st);
// The chat, until Ctrl-A; continues at the prompt.
StateId chat(Station& st);

}  // namespace vok
