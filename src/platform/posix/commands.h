// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on POSIX: /bin/sh -c COMMAND, detached from the station and time-limited.
//
// How it works: the station forks a short-lived child that forks a supervisor and ends
// at once, so the station reaps it straight away and never has a child of its own
// running: nothing the command does can signal, block or outlive-into a zombie the
// station. The supervisor starts a new session, runs the shell in a process group of
// its own with standard input, output and error on /dev/null, the station's other
// descriptors closed and every signal back at its default, and waits for it at most
// `limit`; a command still running then has its whole process group sent SIGTERM and,
// two seconds later, SIGKILL. The supervisor then ends; init reaps it.
//
// start() returns what kept the command from starting (a fork that failed), or empty.
// A command that is not found or fails is the shell's business; the station never
// hears of it.
#pragma once

#include <chrono>

#include "platform/commands.h"

namespace vok {

class PosixCommands : public Commands {
 public:
  explicit PosixCommands(std::chrono::milliseconds limit = std::chrono::seconds(60))
      : limit_(limit) {}
  std::string start(const std::string& command, const CommandEnvironment& environment) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace vok
