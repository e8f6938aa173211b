// SPDX-License-Identifier: GPL-3.0-or-later
// The Station page: what the feed says now (or, with no feed, that the station is not
// running and what the log last said), and the last callers' sessions from the log,
// which the script then follows live.
#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "html.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"
#include "station_log.h"

namespace vok::web {
namespace {

constexpr int kCallersShown = 10;

std::string duration(long seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

std::string utcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Where a caller came from, as the log's logon line says it.
std::string from(const std::string& kind) {
  if (kind == "remote") return "the air";
  if (kind == "local") return "the console";
  return kind;
}

}  // namespace

void stationPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const StationSnapshot snap = site.hub.snapshot();
  const LogDigest log = site.log();
  const LastRun run = log.lastRun();
  const StationFacts st = stationFacts(site.settings.directory);
  const bool fed = !site.settings.stationSocket.empty();
  std::ostringstream b;
  b << "<h1>Station</h1><dl class=\"facts\">";
  b << "<dt>State now</dt><dd>";
  if (snap.connected) {
    b << "<span id=\"state\" class=\"state" << (snap.state == "line lost" ? " lost" : "") << "\">"
      << htmlEscape(snap.state) << "</span><span id=\"state-note\"></span>";
  } else if (fed) {
    // Its feed is not there: the station is not running (or not publishing).
    b << "<span id=\"state\" class=\"state lost\">not running (no feed)</span> <span "
         "id=\"state-note\" class=\"warn\">the log last said: "
      << htmlEscape(run.state) << "</span>";
  } else {
    b << "<span id=\"state\" class=\"state\">" << htmlEscape(run.state)
      << "</span> <span id=\"state-note\" class=\"warn\">(from the log: this page is given no "
         "feed of the station)</span>";
  }
  b << "</dd>";
  b << "<dt>Up since</dt><dd id=\"since\">" << htmlEscape(snap.connected ? snap.since : run.since)
    << "</dd>";
  const std::string line = snap.connected ? snap.line
                           : fed          ? "not known"
                                          : (run.state == "line lost" ? "lost" : "open");
  b << "<dt>Line</dt><dd>" << htmlEscape(st.device) << ": <span id=\"line\">" << htmlEscape(line)
    << "</span></dd>";
  const std::string pageResult = snap.pageResult.empty() ? log.lastPage() : snap.pageResult;
  b << "<dt>Last page</dt><dd id=\"page-result\">"
    << htmlEscape(pageResult.empty() ? "none yet" : pageResult) << "</dd></dl>";
  const std::vector<Session> all = log.sessions();
  b << "<h2>Last callers</h2><div class=\"table-box\"><table><thead><tr><th>logon (UTC)</th>"
       "<th>length</th><th>from</th><th>ended</th><th>commands</th></tr></thead>"
       "<tbody id=\"callers\">";
  int shown = 0;
  const std::string now = utcNow();
  for (auto it = all.rbegin(); it != all.rend() && shown < kCallersShown; ++it, ++shown) {
    std::string commands;
    for (const std::string& c : it->commands) commands += (commands.empty() ? "" : ", ") + c;
    if (it->moreCommands > 0) commands += ", and " + std::to_string(it->moreCommands) + " more";
    // A session on now is as long as it has been on, not as long as its last log line.
    const bool open = it->end.empty() && shown == 0;
    const long seconds = open ? secondsBetween(it->start, now) : it->seconds;
    b << "<tr"
      << (open ? " data-open=\"yes\" data-seconds=\"" + std::to_string(seconds) + "\"" : "")
      << "><td>" << htmlEscape(it->start) << "</td><td class=\"num\">" << duration(seconds)
      << "</td><td>" << htmlEscape(from(it->kind)) << "</td><td>"
      << htmlEscape(it->end.empty() ? (open ? "on now" : "no sign-off") : it->how)
      << "</td><td class=\"logline\">" << htmlEscape(commands) << "</td></tr>";
  }
  if (all.empty()) b << "<tr id=\"no-callers\"><td colspan=\"5\">No caller yet.</td></tr>";
  b << "</tbody></table></div><h2>Latest events</h2><ul id=\"events\" class=\"events\">";
  const std::vector<LogLine> latest = log.lastLines();
  for (auto it = latest.rbegin(); it != latest.rend(); ++it)
    b << "<li>" << htmlEscape(it->time + " " + it->event) << "</li>";
  b << "</ul>";
  res.set_content(site.page(req, "Station", "station", b.str(), true), "text/html; charset=utf-8");
}

}  // namespace vok::web
