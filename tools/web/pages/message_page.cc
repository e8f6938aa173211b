// SPDX-License-Identifier: GPL-3.0-or-later
// One message's page, shown as the station's screen would show it, and its deletion,
// which needs the token typed into the page's form.
#include <httplib.h>
#include <unistd.h>

#include <sstream>

#include "access.h"
#include "html.h"
#include "messages/message_names.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"

namespace vok::web {
namespace {

constexpr std::size_t kMaxShownMessage = 1024 * 1024;

void answer(const Site& site, httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(site.page("Messages", "messages", body, false), "text/html; charset=utf-8");
}

}  // namespace

void messagePage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string name = vok::messageFile(req.matches[1]);
  const std::string file = web::messageFile(site.settings.directory, name);
  if (file.empty()) return answer(site, res, 404, "<h1>No message " + htmlEscape(name) + "</h1>");
  const std::string text = readFile(file, kMaxShownMessage);
  std::ostringstream b;
  b << "<h1>Message " << htmlEscape(name) << "</h1><pre class=\"message\">" << shownText(text)
    << "</pre>";
  if (site.token.empty()) {
    b << "<p class=\"warn\">Deleting a message needs a token file (vok232-web(1)).</p>";
  } else {
    b << "<form class=\"inline\" method=\"post\" action=\"/messages/" << htmlEscape(name)
      << "/delete\"><input type=\"password\" name=\"token\" placeholder=\"token\" "
         "autocomplete=\"off\" required><button type=\"submit\">Delete</button></form>";
  }
  res.set_content(site.page("Message " + name, "messages", b.str(), false),
                  "text/html; charset=utf-8");
}

void deleteMessage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  if (site.token.empty() || !sameToken(req.get_param_value("token"), site.token))
    return answer(site, res, 403, "<h1>Not deleted</h1><p>Deleting needs the token.</p>");
  const std::string file = web::messageFile(site.settings.directory, req.matches[1]);
  if (file.empty() || ::unlink(file.c_str()) != 0)
    return answer(site, res, 404, "<h1>No such message</h1>");
  res.set_redirect("/messages", 303);
}

}  // namespace vok::web
