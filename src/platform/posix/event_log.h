// The session log on a POSIX file.
//
// How it works: every append opens the file for appending (creating it, mode 0644),
// writes the whole line in one write and closes it again, so a log moved away by a log
// rotation is simply started afresh, and two lines never interleave.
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
