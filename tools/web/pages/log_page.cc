// SPDX-License-Identifier: GPL-3.0-or-later
// The Log page: the log's lines that hold a text and fall on a day, the last ones shown.
#include <httplib.h>

#include <sstream>

#include "html.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"
#include "station_log.h"

namespace vok::web {
namespace {

constexpr std::size_t kMaxLogShown = 2000;

}  // namespace

void logPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string q = req.get_param_value("q");
  const std::string day = req.get_param_value("day");
  const std::vector<LogLine> log = site.logLines();
  const std::vector<LogLine> found = search(log, q, day);
  std::ostringstream b;
  b << "<h1>Log</h1><form class=\"inline\" method=\"get\" action=\"/log\">"
       "<input type=\"search\" name=\"q\" placeholder=\"search\" value=\""
    << htmlEscape(q) << "\"><select name=\"day\"><option value=\"\">every day</option>";
  const std::vector<std::string> all = days(log);
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    b << "<option" << (*it == day ? " selected" : "") << ">" << htmlEscape(*it) << "</option>";
  b << "</select><button type=\"submit\">Find</button></form>";
  const std::size_t from = found.size() > kMaxLogShown ? found.size() - kMaxLogShown : 0;
  b << "<p id=\"log-count\">" << found.size() << " line" << (found.size() == 1 ? "" : "s")
    << (from > 0 ? ", the last " + std::to_string(kMaxLogShown) + " shown" : "")
    << "</p><table><thead><tr><th>time (UTC)</th><th>event</th></tr></thead><tbody "
       "id=\"log-lines\""
    << (q.empty() && day.empty() ? "" : " data-filtered=\"yes\"") << ">";
  for (std::size_t i = from; i < found.size(); ++i)
    b << "<tr><td>" << htmlEscape(found[i].time) << "</td><td class=\"logline\">"
      << shownText(found[i].event) << "</td></tr>";
  b << "</tbody></table>";
  res.set_content(site.page(req, "Log", "log", b.str(), true), "text/html; charset=utf-8");
}

}  // namespace vok::web
