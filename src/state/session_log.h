// SPDX-License-Identifier: GPL-3.0-or-later
// The session log: one line for each event of the station's life, stamped with the
// UTC time in ISO 8601 ("2026-12-22T19:30:05Z logon remote"). It records start and
// stop, logons and sign-offs, every command line, messages written, read and deleted,
// pages, identifications, failures, and the line lost and back. It only appends, and a
// log that cannot be written never stops the station: the screen says so once, and
// again only after the log has worked in between.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/screen.h"

namespace vok {

class SessionLog {
 public:
  // Stamps its lines from `clock`; says on `screen` when the log cannot be written.
  SessionLog(Clock& clock, Screen& screen) : clock_(clock), screen_(screen) {}

  // The log written from now on, named `fileName` when the screen says it failed; null:
  // none, and record does nothing.
  void writeTo(EventLog* log, std::string fileName);

  // Appends "<time> <event>", if there is a log. Never fails.
  void record(const std::string& event);

  // The last append failed (and the screen said so).
  bool failing() const { return failing_; }

 private:
  Clock& clock_;
  Screen& screen_;
  EventLog* log_ = nullptr;  // null: none
  std::string fileName_;     // the log's name, as the screen gives it
  bool failing_ = false;     // the last append failed
};

// The clock's date and time as ISO 8601 UTC, e.g. "2026-12-22T19:30:05Z".
std::string isoTime(Clock& clock);

// Text from the air as the log shows it: bytes below 32 and above 126 as "<xNN>", so a
// logged line is always one printable line.
std::string printable(const std::string& text);

}  // namespace vok
