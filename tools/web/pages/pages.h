// SPDX-License-Identifier: GPL-3.0-or-later
// The pages of vok232-web, one file each; routes.cc says which address shows which.
//
// Each handler draws its page from the site (site.h) and the request, and reads the
// station directory and the hub when it is asked for; nothing here is kept between
// requests. Every text from the air or the disk goes into a page escaped (html.h).
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vok::web {

struct Site;

// / : the state now, the line, the last page, the last callers and the latest events.
void stationPage(const Site& site, const httplib::Request& req, httplib::Response& res);
// /console : the station's screen, drawn by the script from the feed.
void consolePage(const Site& site, const httplib::Request& req, httplib::Response& res);
// /log?q=TEXT&day=YYYY-MM-DD : the session log, searched and filtered by day.
void logPage(const Site& site, const httplib::Request& req, httplib::Response& res);
// /messages : the message list; /api/messages : the same as JSON, for the script.
void messagesPage(const Site& site, const httplib::Request& req, httplib::Response& res);
void messagesJson(const Site& site, const httplib::Request& req, httplib::Response& res);
// /messages/NAME : one message; POST /messages/NAME/delete deletes it with the token.
void messagePage(const Site& site, const httplib::Request& req, httplib::Response& res);
void deleteMessage(const Site& site, const httplib::Request& req, httplib::Response& res);
// /air : the sound-card controller's passband, tuning and levels.
void airPage(const Site& site, const httplib::Request& req, httplib::Response& res);
// /plot : sessions and stored bytes per day.
void plotPage(const Site& site, const httplib::Request& req, httplib::Response& res);

// /login : the form that takes the token once (?next=PATH: where to go after); POST
// /login signs the browser in, POST /logout signs it out (sessions.h).
void loginPage(const Site& site, const httplib::Request& req, httplib::Response& res);
void logIn(const Site& site, const httplib::Request& req, httplib::Response& res);
void logOut(const Site& site, const httplib::Request& req, httplib::Response& res);
// The login form as the answer, going on to `next` (a local path), with `said` above it.
void loginForm(const Site& site, const httplib::Request& req, httplib::Response& res,
               const std::string& next, const std::string& said);

}  // namespace vok::web
