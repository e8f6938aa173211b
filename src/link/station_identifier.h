// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-B at the idle monitor: key up and send the lines of id.txt, read by the same
// field rules as the configuration (each field one line), then key down.
#pragma once

#include "base/location.h"
#include "link/controller.h"
#include "platform/files.h"
#include "state/activity.h"
#include "state/session_log.h"
#include "state/states.h"

namespace vok {

inline constexpr const char* kIdFile = "id.txt";

// Sends the identification from `files` through `controller` and logs it, with who asked
// (`askedBy`); `activity` and `step` say what the station is doing for the trap.
// Continues at the idle reset. The whole file is read first: a missing id.txt, an empty
// one (no line to send) and one that is no regular file go to the trap as missing (53)
// before anything is written to the controller.
StateId identify(Controller& controller, FileStore& files, SessionLog& log, Activity& activity,
                 Location& step, const std::string& askedBy = "Ctrl-B");

}  // namespace vok
