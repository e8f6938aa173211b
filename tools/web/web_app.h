// SPDX-License-Identifier: GPL-3.0-or-later
// The pages of vok232-web and the rules of access, on a cpp-httplib server.
//
// Pages: / (the station), /console, /log (?q=TEXT&day=YYYY-MM-DD), /messages,
// /messages/NAME, /air, /plot; /events is their live feed (server-sent events),
// /api/messages the message list as JSON, /static/ the style sheet and the script.
// Everything is read from the station directory and the hub when a page is asked for;
// nothing is written but for a message deleted with the token.
//
// Access: with a token (web_settings.h) every request needs it, as
// "Authorization: Bearer TOKEN", or the cookie set by opening any page once with
// ?token=TOKEN; without it the answer is 401 and nothing else. Deleting a message also
// needs the token typed into its form; without a token nothing can be deleted. Every
// answer carries a strict Content-Security-Policy: the pages load nothing from outside
// and run no inline script.
#pragma once

#include <string>

#include "hub.h"
#include "web_settings.h"

namespace httplib {
class Server;
}

namespace vok::web {

class WebApp {
 public:
  WebApp(WebSettings settings, std::string token, Hub& hub);
  void install(httplib::Server& server);

 private:
  struct Station;
  Station station() const;
  std::string logPath() const;
  std::string page(const std::string& title, const std::string& name, const std::string& body,
                   bool liveFromNow) const;

  WebSettings s_;
  std::string token_;
  Hub& hub_;
};

// The messages of the station directory `dir`: names of one to eight letters and
// digits, regular files only.
struct MessageInfo {
  std::string name;
  unsigned long long size = 0;
  std::string date;  // modified, UTC: 2026-12-22 19:30
};
std::vector<MessageInfo> listMessages(const std::string& dir);

}  // namespace vok::web
