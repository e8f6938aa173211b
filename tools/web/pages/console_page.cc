// SPDX-License-Identifier: GPL-3.0-or-later
// The Console page: the station's screen, drawn by the script from the feed, and the
// SysOp's controls beside it: answer a page, chat with the caller, end the chat,
// identify, end a session.
#include <httplib.h>

#include <sstream>

#include "pages/pages.h"
#include "site.h"

namespace vok::web {

void consolePage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  std::ostringstream b;
  // The screen first, as the SysOp's terminal has it; the controls under it, the chat's
  // line where a terminal's typing goes.
  b << "<h1>Console</h1><pre id=\"screen\" class=\"screen\" aria-live=\"polite\"></pre>";
  if (site.controls(req)) {
    const StationSnapshot snap = site.hub.snapshot();
    const std::string& s = snap.state;
    const bool session = s == "session" || s == "upload" || s == "page" || s == "chat";
    const char* inChat = s == "chat" ? "" : " disabled";
    b << "<div id=\"controls\" class=\"controls\">"
      << "<form class=\"control chat\" method=\"post\" action=\"/control/chat\">"
         "<input type=\"text\" name=\"text\" id=\"chat-text\" maxlength=\"80\" "
         "autocomplete=\"off\" placeholder=\"A line to the caller\" aria-label=\"A line to the "
         "caller\""
      << inChat << "><button type=\"submit\" id=\"control-chat\"" << inChat
      << ">Send</button></form>"
      << controlForm("answer", "Answer the page", s == "page", "control-answer")
      << controlForm("end-chat", "End the chat", s == "chat", "control-end-chat")
      << controlForm("identify", "Identify", s == "idle" && snap.air != "off", "control-identify")
      << controlForm("end-session", "End the session", session, "control-end-session") << "</div>";
  } else if (site.settings.controlSocket.empty()) {
    b << "<p class=\"note\">The SysOp's controls need the station's control socket "
         "(vok232-web --control-socket) and a token file.</p>";
  } else if (site.token.token.empty()) {
    b << "<p class=\"note\">The SysOp's controls need a token file (vok232-web "
         "--token-file).</p>";
  }
  res.set_content(site.page(req, "Console", "console", b.str(), false), "text/html; charset=utf-8");
}

}  // namespace vok::web
