// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/session_log.h"

#include <cstdio>
#include <utility>

namespace vok {

// Builds and appends the log's lines: record stamps an event with isoTime and hands it to the
// EventLog, or does nothing without one. It writes the event as given, so received text must go
// through printable first. The failing_ flag keeps a run of failed appends to one notice on the
// screen.
std::string isoTime(Clock& clock) {
  // The date is read again after the time, so a midnight between the two is not missed.
  std::string date;
  std::string time;
  do {
    date = clock.dateText();  // mm-dd-yyyy
    time = clock.timeText();  // hh:mm:ss
  } while (clock.dateText() != date);
  // Texts of another length are joined unconverted, so substr below cannot throw.
  if (date.size() != 10 || time.size() != 8) return date + "T" + time + "Z";
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + "T" + time + "Z";
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Without the cast, a signed char 0xE9 would format as FFFFFFE9 instead of E9.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 126) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<x%02X>", c);
      out += hex;
    }
  }
  return out;
}

void SessionLog::writeTo(EventLog* log, std::string fileName) {
  log_ = log;
  fileName_ = std::move(fileName);
}

void SessionLog::record(const std::string& event) {
  if (log_ == nullptr) return;
  std::string why;
  if (log_->append(isoTime(clock_) + " " + event, why)) {
    failing_ = false;
    return;
  }
  if (failing_) return;
  failing_ = true;
  screen_.printLine("");
  screen_.printLine("(session log " + fileName_ + " cannot be written: " + why +
                    "; the station goes on without it)");
}

}  // namespace vok
