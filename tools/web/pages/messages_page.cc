// SPDX-License-Identifier: GPL-3.0-or-later
// The Messages page: the station's messages with their sizes and dates, and the same
// list as JSON for the script, which redraws it when the log says one was written.
#include <httplib.h>

#include <sstream>

#include "html.h"
#include "pages/pages.h"
#include "publish/publisher.h"
#include "site.h"
#include "station_dir.h"

namespace vok::web {

void messagesPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::vector<MessageInfo> list = site.messages();
  std::ostringstream b;
  b << "<h1>Messages (<span id=\"message-count\">" << list.size()
    << "</span>)</h1><div "
       "class=\"table-box\"><table><thead><tr><th>name</th><th>bytes</th><th>modified (UTC)</th>"
       "</tr></thead><tbody id=\"message-list\">";
  for (const MessageInfo& m : list)
    b << "<tr><td><a href=\"/messages/" << htmlEscape(m.name) << "\">" << htmlEscape(m.name)
      << "</a></td><td class=\"num\">" << m.size << "</td><td>" << htmlEscape(m.date)
      << "</td></tr>";
  b << "</tbody></table></div>";
  res.set_content(site.page(req, "Messages", "messages", b.str(), true),
                  "text/html; charset=utf-8");
}

void messagesJson(const Site& site, const httplib::Request&, httplib::Response& res) {
  std::string json = "[";
  for (const MessageInfo& m : site.messages()) {
    if (json.size() > 1) json += ",";
    json += "{\"name\":" + jsonString(m.name) + ",\"size\":" + std::to_string(m.size) +
            ",\"date\":" + jsonString(m.date) + "}";
  }
  res.set_content(json + "]", "application/json");
}

}  // namespace vok::web
