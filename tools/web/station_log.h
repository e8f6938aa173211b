// SPDX-License-Identifier: GPL-3.0-or-later
// The station's session log (vok232.log) as the pages show it: its lines, the callers'
// sessions, the figures of each day, and the state the log last left the station in.
//
// Every function is pure over the log's text; a line that does not begin with an ISO
// 8601 UTC time ("2026-12-22T19:30:05Z ") is left out, so a damaged or hand-edited log
// never stops a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::web {

struct LogLine {
  std::string time;   // 2026-12-22T19:30:05Z
  std::string event;  // logon remote
  std::string day() const { return time.substr(0, 10); }
};

std::vector<LogLine> readLog(const std::string& bytes);

struct Session {
  std::string start;                  // the logon's time
  std::string kind;                   // remote or local
  std::string end;                    // the time it ended; empty: still on
  std::string how;                    // sign-off, timeout, line lost, stopped, ...
  long seconds = 0;                   // its length, to the end (or to the log's last line)
  std::vector<std::string> commands;  // its command lines, as logged
};

// Every session in the log, oldest first.
std::vector<Session> sessions(const std::vector<LogLine>& log);

struct DayFigures {
  std::string day;                // 2026-12-22
  int sessions = 0;               // logons that day
  std::uint64_t storedBytes = 0;  // bytes of messages written that day
};

// One entry for each day from the log's first to its last (at most the last `maxDays`).
std::vector<DayFigures> perDay(const std::vector<LogLine>& log, int maxDays = 366);

// The lines that hold `text` (any case; empty: all) on `day` (empty: any day).
std::vector<LogLine> search(const std::vector<LogLine>& log, const std::string& text,
                            const std::string& day);

// The days the log has lines on, oldest first.
std::vector<std::string> days(const std::vector<LogLine>& log);

// What the log says of the station's last run: when it started ("" if never) and its
// state at the last line (idle, session, line lost or stopped).
struct LastRun {
  std::string since;
  std::string state;
};
LastRun lastRun(const std::vector<LogLine>& log);

// Seconds from `from` to `to` (ISO 8601 UTC times); 0 when either is no such time.
long secondsBetween(const std::string& from, const std::string& to);

}  // namespace vok::web
