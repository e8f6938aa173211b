// SPDX-License-Identifier: GPL-3.0-or-later
// The serial settings the configuration asks for.
//
// How it works: the port, speed, parity, data-bit and stop-bit fields of vok232.cfg are
// checked and turned into SerialSettings. Port 1 is /dev/ttyS0, port 2 /dev/ttyS1, and
// any value that begins with "/" is the path of the device itself (a USB adapter, a
// pseudo-terminal). Speeds are 75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600 and
// 19200 bits per second; parity is N, O, E, M or S in either case; data bits are 5 to 8,
// 8 only with parity N; stop bits are 1, 1.5 or 2. An empty field takes the default:
// port 1, 300 bits per second, parity E, 7 data bits, and 1 stop bit, or 2 at 110 bits
// per second and below (1.5 when there are also 5 data bits).
#pragma once

#include <cstddef>
#include <string>

#include "config/station_config.h"
#include "platform/serial.h"

namespace vok {

// The longest callsign the station takes: a call with a prefix and a suffix
// ("VE3/W1AW/MM") fits, while the header and sign-off lines stay readable.
inline constexpr std::size_t kMaxCallsignChars = 12;

// The longest device path taken as the port (a /dev/serial/by-id/ name is about 100).
inline constexpr std::size_t kMaxDevicePathChars = 1024;
// What the example vok232.cfg that the install ships has as its port, until edited.
inline constexpr const char* kExamplePort = "CHANGE-ME";

// The most characters of a field's value a complaint shows before it is cut short.
inline constexpr std::size_t kShownFieldChars = 40;

// Fails with 64 when the callsign is empty (the logon word would be "VOK") or longer
// than kMaxCallsignChars.
void checkCallsign(const std::string& callsign);

// The device of a port field: /dev/ttyS0 for 1 (or empty), /dev/ttyS1 for 2, an
// absolute path as it stands. Fails with 64 for anything else, the detail as for
// serialSettingsFrom.
std::string serialDevice(const std::string& port);

// The settings of `config`. Fails with 64 on the first invalid value; the detail names
// the field, the value and what is allowed.
SerialSettings serialSettingsFrom(const StationConfig& config);

}  // namespace vok
