// SPDX-License-Identifier: GPL-3.0-or-later
// Which address shows which page of vok232-web, and what every answer carries.
//
// Pages: / (the station), /console, /log (?q=TEXT&day=YYYY-MM-DD), /messages,
// /messages/NAME, /air, /plot (pages/pages.h); /events is their live feed (events.h),
// /api/messages the message list as JSON, /static/ the style sheet and the script
// (assets.h). Nothing is written but for a message deleted with the token.
//
// Every request passes the rules of access first (access.h). Every answer carries a
// strict Content-Security-Policy: the pages load nothing from outside and run no inline
// script.
#pragma once

namespace httplib {
class Server;
}

namespace vok::web {

struct Site;

// Installs the routes on `server`; `site` must outlive it.
void installRoutes(httplib::Server& server, const Site& site);

}  // namespace vok::web
