// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_log.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

namespace vok::web {
namespace {

// Turns the log's text into sessions, daily figures and the state of the last run. Bytes are split
// into lines, each line is checked for its time and cut into time and event, and LogDigest::add
// takes them one at a time, in log order, since a session is pieced together from the lines that
// follow its logon. The free functions at the end feed a whole log through a digest, so both ways
// give the same answers.
bool isTime(const std::string& t) {
  // 2026-12-22T19:30:05Z
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
    if (kShape[i] == 'd' ? !digit : t[i] != kShape[i]) return false;
  }
  return true;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// `t` must have the shape isTime checks: the fields are cut at fixed places and stoi throws on
// anything that is no number. timegm reads them as UTC, whatever the machine's time zone.
std::time_t epochOf(const std::string& t) {
  std::tm tm{};
  tm.tm_year = std::stoi(t.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(t.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(t.substr(8, 2));
  tm.tm_hour = std::stoi(t.substr(11, 2));
  tm.tm_min = std::stoi(t.substr(14, 2));
  tm.tm_sec = std::stoi(t.substr(17, 2));
  return timegm(&tm);
}

std::string dayOf(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The bytes of "written NAME: N bytes ...", or 0.
std::uint64_t writtenBytes(const std::string& event) {
  if (!startsWith(event, "written ")) return 0;
  const auto colon = event.find(": ");
  if (colon == std::string::npos) return 0;
  // For "written NEWS: 120 bytes" the digits after the colon give 120; the first character that is
  // no digit ends the number.
  std::uint64_t n = 0;
  for (std::size_t i = colon + 2;
       i < event.size() && std::isdigit(static_cast<unsigned char>(event[i])); ++i)
    n = n * 10 + static_cast<std::uint64_t>(event[i] - '0');
  return n;
}

}  // namespace

long secondsBetween(const std::string& from, const std::string& to) {
  if (!isTime(from) || !isTime(to)) return 0;
  return static_cast<long>(epochOf(to) - epochOf(from));
}

std::optional<LogLine> readLogLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // 20 characters of time, a space and at least one of the event make 22. Checked first, so the
  // fixed positions below exist.
  if (line.size() < 22 || line[20] != ' ') return std::nullopt;
  LogLine l{std::string(line.substr(0, 20)), std::string(line.substr(21))};
  if (!isTime(l.time)) return std::nullopt;
  return l;
}

std::vector<LogLine> readLog(const std::string& bytes) {
  std::vector<LogLine> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without its line end is still read; `start` then passes the size and the loop
    // ends.
    if (end == std::string::npos) end = bytes.size();
    if (auto l = readLogLine(std::string_view(bytes).substr(start, end - start)))
      out.push_back(std::move(*l));
    start = end + 1;
  }
  return out;
}

// Does nothing when no session is open, so add may call it without asking. While `open_` is true
// the session meant is the last in `sessions_`, which needs `keptSessions_` to be at least 1.
void LogDigest::close(const LogLine& l, const std::string& how) {
  if (!open_) return;
  Session& s = sessions_.back();
  s.end = l.time;
  s.how = how;
  s.seconds = secondsBetween(s.start, l.time);
  open_ = false;
}

void LogDigest::add(const LogLine& l) {
  ++count_;
  lastTime_ = l.time;
  if (keptLines_ > 0) {
    lines_.push_back(l);
    if (lines_.size() > keptLines_) lines_.pop_front();
  }
  const std::string& e = l.event;
  // Makes the day's entry for any line, not only a logon, so days lists quiet days that have some
  // line too.
  DayFigures& day = byDay_[l.day()];
  if (startsWith(e, "logon ")) ++day.sessions;
  day.storedBytes += writtenBytes(e);
  if (startsWith(e, "page ")) lastPage_ = l.time + " " + e;

  // The state of the run.
  if (startsWith(e, "start")) {
    // A start replaces the whole record, time included; the events below change only the state.
    run_ = {l.time, "idle"};
  } else if (startsWith(e, "stop")) {
    run_.state = "stopped";
  } else if (startsWith(e, "logon ")) {
    run_.state = "session";
  } else if (e == "sign-off" || e == "timeout" || startsWith(e, "line back")) {
    run_.state = "idle";
  } else if (startsWith(e, "line lost")) {
    run_.state = "line lost";
  }

  // The sessions.
  if (startsWith(e, "logon ")) {
    // A logon while another session is open means that its end was never logged, so the old one is
    // closed at this line's time before the new one is added.
    close(l, "no sign-off");
    sessions_.push_back(Session{l.time, e.substr(6), "", "", 0, {}, 0});
    // The oldest goes from the front; the session just added stays at the back, where the lines to
    // come look for it.
    if (sessions_.size() > keptSessions_) sessions_.pop_front();
    open_ = true;
  } else if (!open_) {
  } else if (startsWith(e, "command ")) {
    // Lines outside a session have been passed over by the empty branch above, so the last session
    // is the one this command belongs to.
    Session& s = sessions_.back();
    // Bounds the memory one long session can take: of 52 commands, 50 are kept and `moreCommands`
    // becomes 2.
    if (s.commands.size() < kMaxCommands)
      s.commands.push_back(e.substr(8));
    else
      ++s.moreCommands;
  } else if (e == "sign-off" || e == "timeout") {
    close(l, e);
  } else if (startsWith(e, "line lost")) {
    close(l, "line lost");
  } else if (startsWith(e, "stop")) {
    close(l, "station stopped");
  } else if (startsWith(e, "start")) {
    close(l, "station started again");
  }
}

std::vector<Session> LogDigest::sessions() const {
  std::vector<Session> out(sessions_.begin(), sessions_.end());
  // Set on the copy only: the stored session gets its length from close, and this one grows with
  // each new line.
  if (open_ && !out.empty()) out.back().seconds = secondsBetween(out.back().start, lastTime_);
  return out;
}

std::vector<DayFigures> LogDigest::perDay(int maxDays) const {
  if (byDay_.empty()) return {};
  const std::time_t first = epochOf(byDay_.begin()->first + "T00:00:00Z");
  const std::time_t last = epochOf(byDay_.rbegin()->first + "T00:00:00Z");
  std::vector<DayFigures> out;
  // With a last day of 10 December and `maxDays` 3, this starts on the 8th, or on the log's first
  // day if that is later. Days in UTC all have 86400 seconds here, so each step lands on a
  // midnight.
  for (std::time_t t = std::max(first, last - std::time_t{86400} * (maxDays - 1)); t <= last;
       t += 86400) {
    const auto it = byDay_.find(dayOf(t));
    // A day without lines gets zeros, so the result has no gaps. The stored figures leave `day`
    // empty, as it is their key, and it is filled in below.
    DayFigures d = it == byDay_.end() ? DayFigures{} : it->second;
    d.day = dayOf(t);
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> LogDigest::days() const {
  std::vector<std::string> out;
  for (const auto& [day, figures] : byDay_) out.push_back(day);
  return out;
}

namespace {

// A digest with its defaults keeps every session and no raw lines, which is all that the functions
// below need.
LogDigest digestOf(const std::vector<LogLine>& log) {
  LogDigest d;
  for (const LogLine& l : log) d.add(l);
  return d;
}

}  // namespace

std::vector<Session> sessions(const std::vector<LogLine>& log) { return digestOf(log).sessions(); }

std::vector<DayFigures> perDay(const std::vector<LogLine>& log, int maxDays) {
  return digestOf(log).perDay(maxDays);
}

std::vector<LogLine> search(const std::vector<LogLine>& log, const std::string& text,
                            const std::string& day) {
  const std::string wanted = lower(text);
  std::vector<LogLine> out;
  for (const LogLine& l : log) {
    if (!day.empty() && l.day() != day) continue;
    // Time and event are searched as one text, so "19:30" finds lines by their time and a phrase
    // may run across both.
    if (!wanted.empty() && lower(l.time + " " + l.event).find(wanted) == std::string::npos)
      continue;
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> days(const std::vector<LogLine>& log) { return digestOf(log).days(); }

LastRun lastRun(const std::vector<LogLine>& log) { return digestOf(log).lastRun(); }

}  // namespace vok::web
