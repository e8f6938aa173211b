// SPDX-License-Identifier: GPL-3.0-or-later
// Commands of the SysOp's that the station starts and leaves to run on their own, such
// as the page command that tells an absent SysOp a caller is paging.
//
// start() hands the command over and returns at once: the station never waits for it,
// never learns how it ended, and is not disturbed by anything it does. It never fails;
// a command that cannot be started is reported by the text it returns (empty when the
// command was started).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vok {

// Variables added to the command's environment, name and value.
using CommandEnvironment = std::vector<std::pair<std::string, std::string>>;

class Commands {
 public:
  virtual ~Commands() = default;
  // Starts `command` (a line for /bin/sh) with `environment` added to the station's
  // own. Returns empty, or what kept the command from starting.
  virtual std::string start(const std::string& command, const CommandEnvironment& environment) = 0;
};

}  // namespace vok
