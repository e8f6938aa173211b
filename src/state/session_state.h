// SPDX-License-Identifier: GPL-3.0-or-later
// The one record every part of the station works on; it lives for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/station_config.h"
#include "state/activity.h"

namespace vok {

// The longest command line the idle monitor and the command loop assemble, in
// characters; each deals with a longer one in its own way.
inline constexpr std::size_t kMaxLine = 80;

struct SessionState {
  StationConfig config;                // the configuration, fixed after start-up
  std::string logonTrigger;            // the logon word, fixed after start-up
  Activity activity = Activity::Idle;  // what the station is doing (for the trap)
  bool localLogin =
      false;  // the login was opened from the keyboard: nothing paced goes to the line
  std::uint32_t idleCount = 0;  // passes of the command wait loop since the last prompt
  std::string currentName;      // the last message name taken in this login
  std::string commandLine;      // the line being assembled in the idle monitor and command loop
  std::string lastChar;         // the last character read from the line (empty when none)
  std::string lastKey;  // the last key read (empty when none; NUL + scan code for cursor keys)
};

// Sets lastChar, commandLine and lastKey to empty, as every state does on leaving a line.
inline void clearLineState(SessionState& s) {
  s.lastChar.clear();
  s.commandLine.clear();
  s.lastKey.clear();
}

}  // namespace vok
