// SPDX-License-Identifier: GPL-3.0-or-later
// The Log page: the log's lines that hold a text and fall on a day, the last ones shown.
#include <httplib.h>

#include <sstream>

#include "html.h"
#include "log_index.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"
#include "station_log.h"

namespace vok::web {
namespace {

// Answers a search of the station's log with a form and a table of the matching lines. The search
// text and the day go to searchLog together with this limit, while the menu of days comes from the
// site's digest of the log. Both inputs are put back into the form, so a search can be refined
// from its own result.
constexpr std::size_t kMaxLogShown = 2000;

}  // namespace

void logPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string q = req.get_param_value("q");
  const std::string day = req.get_param_value("day");
  const LogSearch found = searchLog(site.logPath(), q, day, kMaxLogShown);
  std::ostringstream b;
  b << "<h1>Log</h1><form class=\"inline\" method=\"get\" action=\"/log\">"
       "<input type=\"search\" name=\"q\" placeholder=\"search\" value=\""
    << htmlEscape(q) << "\"><select name=\"day\"><option value=\"\">every day</option>";
  const std::vector<std::string> all = site.log().days();
  // Walked backwards, so the last day in the digest heads the menu, after "every day".
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    b << "<option" << (*it == day ? " selected" : "") << ">" << htmlEscape(*it) << "</option>";
  b << "</select><button type=\"submit\">Find</button></form>";
  // The count can exceed the lines returned: with 2500 matches and 2000 lines the page says "2500
  // lines, the last 2000 shown".
  const bool cut = found.found > found.lines.size();
  b << "<p id=\"log-count\">" << found.found << " line" << (found.found == 1 ? "" : "s")
    << (cut ? ", the last " + std::to_string(kMaxLogShown) + " shown" : "")
    << "</p><div class=\"table-box\"><table><thead><tr><th>time (UTC)</th><th>event</th></tr>"
       "</thead><tbody "
       "id=\"log-lines\""
    << (q.empty() && day.empty() ? "" : " data-filtered=\"yes\"") << ">";
  for (const LogLine& l : found.lines)
    b << "<tr><td>" << htmlEscape(l.time) << "</td><td class=\"logline\">" << shownText(l.event)
      << "</td></tr>";
  b << "</tbody></table></div>";
  res.set_content(site.page(req, "Log", "log", b.str(), true), "text/html; charset=utf-8");
}

}  // namespace vok::web
