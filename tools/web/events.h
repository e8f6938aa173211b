// SPDX-License-Identifier: GPL-3.0-or-later
// /events: a page's live feed (server-sent events) from the hub. ?since=ID or the
// browser's Last-Event-ID: the station's records after that id; ?air=1: the air too.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vok::web {

struct Site;

void eventStream(const Site& site, const httplib::Request& req, httplib::Response& res);

}  // namespace vok::web
