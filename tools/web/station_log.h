// SPDX-License-Identifier: GPL-3.0-or-later
// The station's session log (vok232.log) as the pages show it: its lines, the callers'
// sessions, the figures of each day, and the state the log last left the station in.
//
// Every function is pure over the log's text; a line that does not begin with an ISO
// 8601 UTC time ("2026-12-22T19:30:05Z ") is left out, so a damaged or hand-edited log
// never stops a page.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::web {

struct LogLine {
  std::string time;   // 2026-12-22T19:30:05Z
  std::string event;  // logon remote
  std::string day() const { return time.substr(0, 10); }
};

std::vector<LogLine> readLog(const std::string& bytes);
// One line of the log (without its line end), or nothing when it is no log line.
std::optional<LogLine> readLogLine(std::string_view line);

struct Session {
  std::string start;                  // the logon's time
  std::string kind;                   // remote or local
  std::string end;                    // the time it ended; empty: still on
  std::string how;                    // sign-off, timeout, line lost, stopped, ...
  long seconds = 0;                   // its length, to the end (or to the log's last line)
  std::vector<std::string> commands;  // its command lines, as logged (the first kMaxCommands)
  std::size_t moreCommands = 0;       // those past them
};

inline constexpr std::size_t kMaxCommands = 50;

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

// What the pages want of a log, taken line by line, in memory that does not grow with
// the log: the last `keptSessions` sessions, the last `keptLines` lines, the figures of
// each day and the state of the last run. The functions above are this over a whole log.
class LogDigest {
 public:
  explicit LogDigest(std::size_t keptSessions = SIZE_MAX, std::size_t keptLines = 0)
      : keptSessions_(keptSessions), keptLines_(keptLines) {}

  void add(const LogLine& line);

  // The sessions kept, oldest first; one still on has its length to the last line.
  std::vector<Session> sessions() const;
  std::vector<DayFigures> perDay(int maxDays = 366) const;
  std::vector<std::string> days() const;
  LastRun lastRun() const { return run_; }
  // The last page line ("TIME page ..."); empty: none.
  const std::string& lastPage() const { return lastPage_; }
  // The last lines kept, oldest first.
  std::vector<LogLine> lastLines() const { return {lines_.begin(), lines_.end()}; }
  std::uint64_t lineCount() const { return count_; }
  const std::string& lastTime() const { return lastTime_; }

 private:
  void close(const LogLine& l, const std::string& how);

  std::size_t keptSessions_;
  std::size_t keptLines_;
  std::deque<Session> sessions_;
  bool open_ = false;  // the newest session is still on
  std::map<std::string, DayFigures> byDay_;
  LastRun run_{"", "stopped"};
  std::string lastPage_;
  std::deque<LogLine> lines_;
  std::uint64_t count_ = 0;
  std::string lastTime_;
};

}  // namespace vok::web
