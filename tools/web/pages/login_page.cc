// SPDX-License-Identifier: GPL-3.0-or-later
// The login form: the token is typed once, and the browser keeps a session of its own.
#include <httplib.h>

#include <sstream>

#include "access.h"
#include "html.h"
#include "pages/pages.h"
#include "sessions.h"
#include "site.h"

namespace vok::web {

// Turns the station's token into a browser session and ends that session again. The form carries
// the path to return to in a hidden field, so it survives the post and a wrong attempt; logIn
// checks the token, starts a session and hands its id over in a cookie, which logOut later ends
// and blanks. With no token set there is nothing to log in to, and both login handlers simply
// redirect.
void loginForm(const Site& site, const httplib::Request& req, httplib::Response& res,
               const std::string& next, const std::string& said) {
  std::ostringstream b;
  b << "<h1>Log in</h1>";
  if (!said.empty()) b << "<p class=\"bad\" id=\"login-said\">" << htmlEscape(said) << "</p>";
  b << "<p>This station's page needs its token (the first line of the token file).</p>"
       "<form class=\"login\" method=\"post\" action=\"/login\">"
       "<input type=\"hidden\" name=\"next\" value=\""
    << htmlEscape(localPath(next))
    << "\"><label>Token <input type=\"password\" name=\"token\" id=\"token\" "
       "autocomplete=\"current-password\" required autofocus></label>"
       "<button type=\"submit\">Log in</button></form>";
  res.set_content(site.page(req, "Log in", "login", b.str(), false), "text/html; charset=utf-8");
}

void loginPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  if (site.token.token.empty() || signedIn(site, req))
    return res.set_redirect(localPath(req.get_param_value("next")), 303);
  loginForm(site, req, res, req.get_param_value("next"), "");
}

void logIn(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string next = localPath(req.get_param_value("next"));
  if (site.token.token.empty()) return res.set_redirect(next, 303);
  // A wrong token draws the form again with the same return path and a 401 status; no session is
  // started and no cookie is sent.
  if (!sameToken(req.get_param_value("token"), site.token.token)) {
    loginForm(site, req, res, next, "That is not the station's token.");
    res.status = 401;
    return;
  }
  res.set_header("Set-Cookie", sessionCookie(req, site.sessions.start()));
  // Status 303 makes the browser fetch the next page with GET, so reloading it does not post the
  // token again.
  res.set_redirect(next, 303);
}

void logOut(const Site& site, const httplib::Request& req, httplib::Response& res) {
  site.sessions.end(sessionId(req));
  res.set_header("Set-Cookie", sessionCookie(req, ""));
  res.set_redirect("/login", 303);
}

}  // namespace vok::web
