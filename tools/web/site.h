// SPDX-License-Identifier: GPL-3.0-or-later
// What every page of vok232-web is drawn from: its settings, the token, the hub that
// follows the station's feeds, the signed-in browsers, and the page frame they share.
#pragma once

#include <string>
#include <vector>

#include "hub.h"
#include "station_dir.h"
#include "station_log.h"
#include "web_settings.h"

namespace httplib {
struct Request;
}

namespace vok::web {

class LogIndex;
class Sessions;

struct Site {
  WebSettings settings;
  TokenFile token;  // token.token empty: none (loopback only; nothing can be changed)
  Hub& hub;
  Sessions& sessions;
  LogIndex& logIndex;

  // The session log's path (station_dir.h: logPath).
  std::string logPath() const;
  // What the log says, as of its end now (log_index.h).
  LogDigest log() const;
  // The station's messages (station_dir.h), never the token file under any name.
  std::vector<MessageInfo> messages() const;
  // The file of message `name` among them, found without regard to case; empty: none.
  std::string messageFile(const std::string& name) const;

  // Whether the request may use the SysOp's controls: the control socket is set, and it
  // comes from a signed-in browser or with the token.
  bool controls(const httplib::Request& req) const;

  // A whole page: the frame (title, the station's callsign, the navigation with `name`
  // marked, the live indicator, a logout button for a signed-in browser) around `body`.
  // With `liveFromNow` the page's stream starts after the hub's newest record, as the
  // page was drawn from the disk up to it.
  std::string page(const httplib::Request& req, const std::string& title, const std::string& name,
                   const std::string& body, bool liveFromNow) const;
};

// A button that posts one control (control.h) of the station.
std::string controlForm(const std::string& verb, const std::string& label, bool enabled,
                        const std::string& id);

}  // namespace vok::web
