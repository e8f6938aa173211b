// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/station_config.h"

namespace vok {

std::string logonTrigger(const std::string& callsign) {
  const std::size_t n = callsign.size();
  // The length is tested first because n - 3 would wrap round for shorter callsigns.
  return "VOK" + (n < 3 ? callsign : callsign.substr(n - 3));
}

}  // namespace vok
