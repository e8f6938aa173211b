// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes.h"

#include <httplib.h>

#include "access.h"
#include "assets.h"
#include "control.h"
#include "events.h"
#include "pages/pages.h"
#include "site.h"

namespace vok::web {
namespace {

// Ties addresses to page handlers and sets the headers answers carry by default. Each request
// first meets the access check, and only an admitted one goes on to the table of routes, where
// method and pattern choose the handler. What a pattern captures, such as a message's name,
// reaches the handler through the request's matches. The site is held by reference in every
// installed handler, so they all share one state.
const char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

using Handler = void (*)(const Site&, const httplib::Request&, httplib::Response&);

void staticFiles(const Site&, const httplib::Request& req, httplib::Response& res) {
  // The favicon's route has no capture group, so its file name is given here; the static route
  // supplies its own as the first match.
  const StaticFile file =
      staticFile(req.path == "/favicon.ico" ? std::string("favicon.svg") : req.matches[1].str());
  // A null content type is how staticFile says that it has no such file.
  if (file.contentType == nullptr) {
    res.status = 404;
    return;
  }
  res.set_content(file.bytes.data(), file.bytes.size(), file.contentType);
}

struct Route {
  enum Method { Get, Post } method;
  const char* pattern;  // a regular expression over the whole path
  Handler handler;
};

// The captures limit what handlers receive: a message name is one to eight letters or digits, and
// a static name can hold no slash. A deletion's address does not match the pattern for showing a
// message, since that allows no second slash after the name.
const Route kRoutes[] = {
    {Route::Get, "/", stationPage},
    {Route::Get, "/console", consolePage},
    {Route::Get, "/log", logPage},
    {Route::Get, "/messages", messagesPage},
    {Route::Get, R"(/messages/([A-Za-z0-9]{1,8}))", messagePage},
    {Route::Post, R"(/messages/([A-Za-z0-9]{1,8})/delete)", deleteMessage},
    {Route::Get, "/air", airPage},
    {Route::Get, "/plot", plotPage},
    {Route::Get, "/api/messages", messagesJson},
    {Route::Get, "/events", eventStream},
    {Route::Get, "/login", loginPage},
    {Route::Post, "/login", logIn},
    {Route::Post, "/logout", logOut},
    {Route::Post, R"(/control/([a-z-]{1,16}))", controlStation},
    {Route::Get, R"(/static/([a-z0-9_.-]+))", staticFiles},
    {Route::Get, "/favicon.ico", staticFiles},  // where a browser looks without being told
};

}  // namespace

void installRoutes(httplib::Server& server, const Site& site) {
  server.set_default_headers({{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              // Not no-referrer: with it a browser says "Origin: null"
                              // for the pages' own forms, and the Origin check refuses them.
                              {"Referrer-Policy", "same-origin"},
                              {"X-Frame-Options", "DENY"},
                              {"Cache-Control", "no-store"}});
  // When admitted returns false, Handled ends the request with whatever is in the response by
  // then; Unhandled lets routing go on.
  server.set_pre_routing_handler([&site](const httplib::Request& req, httplib::Response& res) {
    return admitted(site, req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
  });
  for (const Route& r : kRoutes) {
    // The server calls handlers with a request and a response only, so this wrapper adds the site.
    // The function pointer is copied into it, as r lasts for just one turn of the loop.
    auto handler = [&site, h = r.handler](const httplib::Request& req, httplib::Response& res) {
      h(site, req, res);
    };
    if (r.method == Route::Get)
      server.Get(r.pattern, handler);
    else
      server.Post(r.pattern, handler);
  }
}

}  // namespace vok::web
