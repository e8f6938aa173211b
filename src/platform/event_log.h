// SPDX-License-Identifier: GPL-3.0-or-later
// The station's session log file: one line appended for each event. Nothing is ever
// truncated or rewritten.
//
// Failures: none are thrown. append returns false, with what the system answered in
// `why`, when the line could not be written in full; the station goes on without it.
#pragma once

#include <string>

namespace vok {

class EventLog {
 public:
  virtual ~EventLog() = default;
  // Appends `line` and a line feed. False, with the reason in why, when it could not.
  virtual bool append(const std::string& line, std::string& why) = 0;
};

}  // namespace vok
