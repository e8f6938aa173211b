// SPDX-License-Identifier: GPL-3.0-or-later
// The station's start: read vok232.cfg, build the serial settings and the logon word,
// open the line, show the title screen and wait for a key.
#pragma once

#include <string>

#include "state/states.h"
#include "station/station.h"

namespace vok {

inline constexpr const char* kConfigFile = "vok232.cfg";

StateId startUp(Station& st);

}  // namespace vok
