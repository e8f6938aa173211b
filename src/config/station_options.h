// SPDX-License-Identifier: GPL-3.0-or-later
// What the station is told besides the seven fields of vok232.cfg: the command line and
// the optional settings file beside vok232.cfg. Every field has the default a station
// runs on when nothing is said; vok232.cfg itself never changes. The settings that fill
// these fields are listed in one table (config/settings.cc).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok {

struct StationOptions {
  std::string directory = ".";         // the station directory: vok232.cfg, id.txt, the messages
  std::string logFile = "vok232.log";  // the session log, in the station directory; empty: none
  int identifyMinutes = 10;  // callsign every this many minutes of a transmission; 0: never
  // An upload that would make its message larger than this ends as a refused write; 0:
  // no limit. 64 KiB is some hours of RTTY and a small part of a small board's card.
  std::uint64_t maxMessageBytes = 64 * 1024;
  // Free space an upload always leaves on the disk, so a remote cannot fill it up for
  // the station and everything else on the machine; 0: none.
  std::uint64_t diskReserveBytes = 8 * 1024 * 1024;
  bool titleKey = true;     // the title screen waits for a key; false: a service goes straight on
  std::string titleNote;    // shown on the title screen's release line, e.g. the page call's device
  std::string pageCommand;  // run by /bin/sh when a caller pages the SysOp; empty: none
  // Messages callers may read but neither delete nor write, in upper case; the SysOp
  // changes them on the disk. HELP is the one the banner sends every new user to.
  std::vector<std::string> protectedNames{"HELP"};
  std::string publishSocket;  // the socket it publishes its screen, state and log on; empty: none
  std::string controlSocket;  // the socket the SysOp's requests from afar come on; empty: none
  bool startOffAir = false;   // starts off the air, as if the SysOp had put it there
};

}  // namespace vok
