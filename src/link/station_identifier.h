// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-B at the idle monitor: key up and send the lines of id.txt, read by the same
// field rules as the configuration (each field one line), then key down.
#pragma once

#include "state/states.h"
#include "state/station.h"

namespace vok {

inline constexpr const char* kIdFile = "id.txt";

// Sends the identification; continues at the idle reset. A missing id.txt goes to the
// trap before anything is written to the controller.
StateId identify(Station& st);

}  // namespace vok
