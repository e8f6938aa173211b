// SPDX-License-Identifier: GPL-3.0-or-later
#include "control.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "client/control_client.h"
#include "html.h"
#include "site.h"

namespace vok::web {
namespace {

// Turns one control request from a page into one request on the station's control socket. The
// verb, the socket setting and the chat text are checked in that order before the station is
// asked, and each outcome is written through one function that picks JSON or a page.
const std::set<std::string> kVerbs = {"answer",  "chat",   "end-chat",   "identify",
                                      "off-air", "on-air", "end-session"};

void answer(const Site& site, const httplib::Request& req, httplib::Response& res, int status,
            const std::string& kind, const std::string& reply) {
  res.status = status;
  if (req.get_header_value("Accept").find("application/json") != std::string::npos) {
    res.set_content(nlohmann::json{{"kind", kind}, {"reply", reply}}.dump(), "application/json");
    return;
  }
  // The page folds "refused" and "error" into one class, while the JSON keeps them apart. The
  // reply is escaped because it goes into markup.
  const std::string body = "<h1>The station</h1><p class=\"" +
                           std::string(kind == "ok" ? "ok" : "bad") + "\" id=\"control-said\">" +
                           htmlEscape(reply) + "</p><p><a href=\"/console\">Back</a></p>";
  res.set_content(site.page(req, "Control", "console", body, false), "text/html; charset=utf-8");
}

}  // namespace

void controlStation(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string verb = req.matches[1];
  if (kVerbs.count(verb) == 0) return answer(site, req, res, 404, "error", "no such control");
  if (site.settings.controlSocket.empty())
    return answer(site, req, res, 503, "error",
                  "this page was not given the station's control socket (--control-socket)");
  const std::string text = verb == "chat" ? req.get_param_value("text") : "";
  bool printable = text.size() <= client::kMaxChatChars;
  // Bytes above 126 fail whether char is signed (they are negative) or unsigned, so a UTF-8 "é" is
  // refused, as are line ends and tabs.
  for (const char c : text) printable = printable && c >= ' ' && c < 127;
  if (!printable)
    return answer(site, req, res, 400, "error",
                  "a chat line is at most " + std::to_string(client::kMaxChatChars) +
                      " printable characters");
  try {
    const std::string reply = client::request(site.settings.controlSocket, verb,
                                              verb == "chat" ? req.get_param_value("text") : "",
                                              "web " + req.remote_addr);
    const client::ReplyKind kind = client::replyKind(reply);
    // Status 200 means that the station replied, even if it refused; the verdict is in the kind.
    answer(site, req, res, 200,
           kind == client::ReplyKind::Ok        ? "ok"
           : kind == client::ReplyKind::Refused ? "refused"
                                                : "error",
           reply);
  } catch (const client::ControlError& e) {
    answer(site, req, res, 502, "error", e.what());
  }
}

}  // namespace vok::web
