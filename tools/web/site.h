// SPDX-License-Identifier: GPL-3.0-or-later
// What every page of vok232-web is drawn from: its settings, the token, the hub that
// follows the station's feeds, and the page frame they all share.
#pragma once

#include <string>
#include <vector>

#include "hub.h"
#include "station_log.h"
#include "web_settings.h"

namespace vok::web {

struct Site {
  WebSettings settings;
  std::string token;  // empty: none (loopback only; nothing can be deleted)
  Hub& hub;

  // The session log's path (station_dir.h: logPath).
  std::string logPath() const;
  // The log's lines, from its last 16 MB.
  std::vector<LogLine> logLines() const;

  // A whole page: the frame (title, the station's callsign, the navigation with `name`
  // marked, the live indicator) around `body`. With `liveFromNow` the page's stream
  // starts after the hub's newest record, as the page was drawn from the disk up to it.
  std::string page(const std::string& title, const std::string& name, const std::string& body,
                   bool liveFromNow) const;
};

}  // namespace vok::web
