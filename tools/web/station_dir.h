// SPDX-License-Identifier: GPL-3.0-or-later
// The station directory as the pages read it, by the station's own rules (the config
// library: vok232.cfg's fields, the settings of vok232.conf, the message-name rule).
//
// Nothing here writes, and nothing fails: a file that is missing or cannot be read is
// read as empty, a vok232.cfg or vok232.conf the station would refuse gives what the
// pages can still show (the raw port field, the default log).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vok::web {

// At most `max` bytes of the file at `path`: its first, or with `tail` its last.
std::string readFile(const std::string& path, std::size_t max, bool tail = false);

struct StationFacts {
  std::string callsign;  // vok232.cfg's first field
  std::string device;    // the serial device its port field names
};
StationFacts stationFacts(const std::string& dir);

// The session log's path: `logSetting` when given (vok232-web --log), else vok232.conf's
// `log` setting or the station's default; relative to `dir` unless absolute. Empty: the
// station keeps no log.
std::string logPath(const std::string& dir, const std::string& logSetting);

// The messages of `dir`: names by the station's rule (one to eight letters and digits),
// regular files only, sorted by name.
struct MessageInfo {
  std::string name;
  unsigned long long size = 0;
  std::string date;  // modified, UTC: 2026-12-22 19:30
  dev_t device = 0;  // which file it is
  ino_t inode = 0;
};
std::vector<MessageInfo> listMessages(const std::string& dir);

}  // namespace vok::web
