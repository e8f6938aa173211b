// SPDX-License-Identifier: GPL-3.0-or-later
// One message's page, shown as the station's screen would show it, and its deletion.
#include <httplib.h>
#include <unistd.h>

#include <sstream>

#include "html.h"
#include "messages/message_names.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"

namespace vok::web {
namespace {

// Shows a stored message and deletes one, both starting from the name captured by the route's
// pattern. The site turns that name into a file path, and an empty path means there is no such
// message, which is answered with a 404 page. This limit of 1 MiB is handed to readFile when a
// message is shown.
constexpr std::size_t kMaxShownMessage = 1024 * 1024;

void answer(const Site& site, const httplib::Request& req, httplib::Response& res, int status,
            const std::string& body) {
  res.status = status;
  res.set_content(site.page(req, "Messages", "messages", body, false), "text/html; charset=utf-8");
}

}  // namespace

void messagePage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string name = vok::messageFile(req.matches[1]);
  const std::string file = site.messageFile(name);
  if (file.empty())
    return answer(site, req, res, 404, "<h1>No message " + htmlEscape(name) + "</h1>");
  const std::string text = readFile(file, kMaxShownMessage);
  std::ostringstream b;
  b << "<h1>Message " << htmlEscape(name) << "</h1><pre class=\"message\">" << shownText(text)
    << "</pre>";
  // The delete button is drawn only when the station has a token; otherwise a note takes its
  // place.
  if (site.token.token.empty()) {
    b << "<p class=\"warn\">Deleting a message needs a token file (vok232-web(1)).</p>";
  } else {
    b << "<form class=\"inline\" method=\"post\" action=\"/messages/" << htmlEscape(name)
      << "/delete\"><button type=\"submit\" class=\"danger\">Delete " << htmlEscape(name)
      << "</button></form>";
  }
  res.set_content(site.page(req, "Message " + name, "messages", b.str(), false),
                  "text/html; charset=utf-8");
}

// Reached only by a signed-in browser or a request with the token (access.h).
void deleteMessage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string file = site.messageFile(req.matches[1]);
  // The empty path is tested first, so unlink is never called with it. A failed unlink, as when
  // the file has gone in the meantime, gets the same 404.
  if (file.empty() || ::unlink(file.c_str()) != 0)
    return answer(site, req, res, 404, "<h1>No such message</h1>");
  // The 303 turns the post into a GET of the list, so a reload does not repeat the deletion.
  res.set_redirect("/messages", 303);
}

}  // namespace vok::web
