// SPDX-License-Identifier: GPL-3.0-or-later
// The session log: one line for each event of the station's life, stamped with the
// UTC time in ISO 8601 ("2026-12-22T19:30:05Z logon remote"). It records start and
// stop, logons and sign-offs, every command line, messages written, read and deleted,
// pages, identifications, failures, and the line lost and back. It only appends, and a
// log that cannot be written never stops the station: the screen says so once, and
// again only after the log has worked in between.
#pragma once

#include <string>

#include "state/station.h"

namespace vok {

// Appends "<time> <event>" to the station's log, if it has one.
void logEvent(Station& st, const std::string& event);

// The clock's date and time as ISO 8601 UTC, e.g. "2026-12-22T19:30:05Z".
std::string isoTime(Clock& clock);

// Text from the air as the log shows it: bytes below 32 and above 126 as "<xNN>", so a
// logged line is always one printable line.
std::string printable(const std::string& text);

}  // namespace vok
