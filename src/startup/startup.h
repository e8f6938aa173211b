// The station's start: read vok232.cfg, build the serial settings and the logon word,
// open the line, show the title screen and wait for a key.
#pragma once

#include <string>

#include "state/states.h"
#include "state/station.h"

namespace vok {

inline constexpr const char* kConfigFile = "vok232.cfg";

// Shown on the title screen's release line, e.g. the speaker the call will sound on.
extern std::string titleNote;

StateId startUp(Station& st);

}  // namespace vok
