// SPDX-License-Identifier: GPL-3.0-or-later
// Who may see and change what, checked before any page (routes.cc runs admitted() first).
//
//   - Every request must name a host the pages are reached by (Host): the loopback, the
//     listening address or one of the host names set. Any other is answered 421, so a
//     page elsewhere on the web that points a name of its own at this machine (DNS
//     rebinding) reads nothing.
//   - A request that changes anything (not GET or HEAD) must come from one of these
//     pages: an Origin, when the browser sends one, must be this host's; else 403.
//   - The style sheet, the script, the icon and the login form are open to all.
//   - With a token, everything else needs a signed-in browser (the session cookie,
//     sessions.h) or the token itself as "Authorization: Bearer TOKEN" (for scripts);
//     without, the answer is 401 with the login form. Without a token file the pages are
//     open to read on the loopback, and nothing can be changed (403).
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vok::web {

struct Site;

// Whether `given` is `token`; every byte is compared, whatever the first difference, so
// the time taken says nothing of the token.
bool sameToken(const std::string& given, const std::string& token);

// Lets the request through (true), or answers it (false) as above.
bool admitted(const Site& site, const httplib::Request& req, httplib::Response& res);

// Whether the request carries a live session's cookie or the token (Bearer).
bool signedIn(const Site& site, const httplib::Request& req);

// The session cookie, as the browser behind `req` should keep it: `id` for 12 hours, or
// (empty id) its end; Secure when a TLS proxy says the browser came over https.
std::string sessionCookie(const httplib::Request& req, const std::string& id);
// The id in the request's session cookie; empty: none.
std::string sessionId(const httplib::Request& req);

// `target` when it is a path of this site ("/log?q=x"), else "/": a redirect never
// leads elsewhere ("//evil.example/", "https://...", "/\\evil.example").
std::string localPath(const std::string& target);

}  // namespace vok::web
