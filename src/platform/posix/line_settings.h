// SPDX-License-Identifier: GPL-3.0-or-later
// The line's settings as termios: raw mode at the configured speed, parity (mark and
// space through CMSPAR), data bits and stop bits, no flow control in the driver.
#pragma once

#include <termios.h>

#include "platform/serial.h"

namespace vok {

// The frame bits the driver may refuse: character size, parity and stop bits.
inline constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The raw-mode settings for `settings`, built on the device's current ones (`base`).
// Fails with 64 for a speed the driver has no constant for.
termios lineTermios(const SerialSettings& settings, const termios& base);

}  // namespace vok
