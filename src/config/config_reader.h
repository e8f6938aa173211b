// SPDX-License-Identifier: GPL-3.0-or-later
// The seven fields of vok232.cfg, read by the station's field rules (field_reader.h) in
// the order callsign, sysop name, port, speed, parity, data bits, stop bits. The values
// are kept as text exactly as read; text after the seventh field is ignored.
#pragma once

#include <string>

#include "config/station_config.h"

namespace vok {

// The configuration held in `bytes`, the contents of vok232.cfg. Fails with 64 when the
// file holds a control character other than a tab or a line end before its Ctrl-Z (see
// text_check.h), and with 62 when it holds fewer than seven fields; the detail names the
// line, or the first missing field.
StationConfig readConfig(const std::string& bytes);

}  // namespace vok
