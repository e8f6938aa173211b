// What the station is told besides the seven fields of vok232.cfg: the command line and
// the optional settings file beside vok232.cfg. Every field has the default a station
// runs on when nothing is said; vok232.cfg itself never changes. The settings that fill
// these fields are listed in one table (settings/settings.cc).
#pragma once

#include <string>

namespace vok {

struct StationOptions {
  std::string directory = ".";        // the station directory: vok232.cfg, id.txt, the messages
  std::string logFile = "vok232.log";  // the session log, in the station directory; empty: none
  int identifyMinutes = 10;  // callsign every this many minutes of a transmission; 0: never
  std::string titleNote;  // shown on the title screen's release line, e.g. the page call's device
};

}  // namespace vok
