// SPDX-License-Identifier: GPL-3.0-or-later
// The session log on a POSIX file.
//
// How it works: every append opens the file for appending (creating it, mode 0644),
// writes the whole line and closes it again, so a log moved away by a log rotation is
// simply started afresh, and two lines never interleave. A line is written whole or not
// at all: on a full disk or a short write the file is cut back to its size before, so
// no torn line is left for the next one to join. A log whose last line lacks its line
// feed (torn by another writer) gets one before the next line. Only a regular file is
// a log: a FIFO, a device or a directory at the path is refused without waiting, and a
// symbolic link (one to nothing included) is never written through, so nothing put in
// the log's place can hold the station up or make it write outside its directory.
#pragma once

#include <string>

#include "platform/event_log.h"

namespace vok {

class PosixEventLog : public EventLog {
 public:
  // `path` is opened at each append; relative to the working directory.
  explicit PosixEventLog(std::string path) : path_(std::move(path)) {}
  bool append(const std::string& line, std::string& why) override;

 private:
  std::string path_;
};

}  // namespace vok
