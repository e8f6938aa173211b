// SPDX-License-Identifier: GPL-3.0-or-later
// The seven fields of vok232.cfg, stored as text exactly as read.
#pragma once

#include <string>

namespace vok {

struct StationConfig {
  std::string callsign;   // the station's own callsign
  std::string sysopName;  // the operator's name as users are told it
  std::string port;       // 1, 2, or an absolute device path
  std::string speed;      // bits per second
  std::string parity;     // N, O, E, M or S, either case
  std::string dataBits;   // 5, 6, 7 or 8
  std::string stopBits;   // 1, 1.5 or 2
};

// "VOK" followed by the last three characters of the callsign (all of it when shorter).
std::string logonTrigger(const std::string& callsign);

}  // namespace vok
