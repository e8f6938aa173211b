// SPDX-License-Identifier: GPL-3.0-or-later
// What a complete command line means. Commands are known by their first four
// characters, compared exactly; the first match in the table wins.
#pragma once

#include <optional>
#include <string>

#include "state/states.h"
#include "station/station.h"

namespace vok {

// A command, given the command line that named it; returns where the station continues.
// Every command has this one signature, so the table holds the functions themselves.
using Command = StateId (*)(Station&, const std::string& commandLine);

struct CommandEntry {
  const char* prefix;
  Command run;
};

// The command table in its order.
const CommandEntry* findCommand(const std::string& commandLine);

// Runs the command that `commandLine` names and returns where the station continues, or
// nothing when the line does not begin with a full stop (no reply; the caller drops it).
std::optional<StateId> dispatch(Station& st, const std::string& commandLine);

// The reply of the command that a failure met (code and step), asked of each command
// that answers failures (the upload's first, then the message commands'); nothing when
// none answers it. The error trap asks here before it reports a failure.
std::optional<StateId> commandFailureReply(Station& st, int failureCode, Location where);

// ".HELP", ".RYS", an unknown command and a stray end or abort line.
StateId help(Station& st, const std::string& commandLine);
StateId tuningPattern(Station& st, const std::string& commandLine);
StateId invalidCommand(Station& st, const std::string& commandLine);
StateId writeReminder(Station& st, const std::string& commandLine);

}  // namespace vok
