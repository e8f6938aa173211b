// SPDX-License-Identifier: GPL-3.0-or-later
// The Station page: what the feed says now, or what the log last said when there is no
// feed, and the last callers' sessions from the log.
#include <httplib.h>

#include <cstdio>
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

}  // namespace

void stationPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const StationSnapshot snap = site.hub.snapshot();
  const LogDigest log = site.log();
  const LastRun run = log.lastRun();
  const StationFacts st = stationFacts(site.settings.directory);
  std::ostringstream b;
  b << "<h1>Station</h1><dl class=\"facts\">";
  b << "<dt>State now</dt><dd><span id=\"state\" class=\"state"
    << (snap.state == "line lost" ? " lost" : "") << "\">"
    << htmlEscape(snap.connected ? snap.state : run.state) << "</span>"
    << (snap.connected
            ? ""
            : " <span class=\"warn\">(from the log: the station's feed is not connected)</span>")
    << "</dd>";
  b << "<dt>Up since</dt><dd id=\"since\">" << htmlEscape(snap.connected ? snap.since : run.since)
    << "</dd>";
  b << "<dt>Line</dt><dd>" << htmlEscape(st.device) << ": <span id=\"line\">"
    << htmlEscape(snap.connected ? snap.line : (run.state == "line lost" ? "lost" : "open"))
    << "</span></dd>";
  const std::string pageResult = snap.pageResult.empty() ? log.lastPage() : snap.pageResult;
  b << "<dt>Last page</dt><dd id=\"page-result\">"
    << htmlEscape(pageResult.empty() ? "none yet" : pageResult) << "</dd></dl>";
  const std::vector<Session> all = log.sessions();
  b << "<h2>Last callers</h2><table><thead><tr><th>logon (UTC)</th><th>length</th><th>who</th>"
       "<th>ended</th><th>commands</th></tr></thead><tbody>";
  int shown = 0;
  for (auto it = all.rbegin(); it != all.rend() && shown < kCallersShown; ++it, ++shown) {
    std::string commands;
    for (const std::string& c : it->commands) commands += (commands.empty() ? "" : ", ") + c;
    if (it->moreCommands > 0) commands += ", and " + std::to_string(it->moreCommands) + " more";
    b << "<tr><td>" << htmlEscape(it->start) << "</td><td class=\"num\">" << duration(it->seconds)
      << "</td><td>" << htmlEscape(it->kind) << "</td><td>"
      << htmlEscape(it->end.empty() ? "on now" : it->how) << "</td><td class=\"logline\">"
      << htmlEscape(commands) << "</td></tr>";
  }
  if (all.empty()) b << "<tr><td colspan=\"5\">No caller yet.</td></tr>";
  b << "</tbody></table><h2>Latest events</h2><ul id=\"events\" class=\"events\">";
  const std::vector<LogLine> latest = log.lastLines();
  for (auto it = latest.rbegin(); it != latest.rend(); ++it)
    b << "<li>" << htmlEscape(it->time + " " + it->event) << "</li>";
  b << "</ul>";
  res.set_content(site.page(req, "Station", "station", b.str(), true), "text/html; charset=utf-8");
}

}  // namespace vok::web
