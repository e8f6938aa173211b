// SPDX-License-Identifier: GPL-3.0-or-later
// The Console page: an empty screen that the script fills from the station's feed.
#include <httplib.h>

#include "pages/pages.h"
#include "site.h"

namespace vok::web {

void consolePage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::string body =
      "<h1>Console</h1><pre id=\"screen\" class=\"screen\" aria-live=\"polite\"></pre>";
  res.set_content(site.page(req, "Console", "console", body, false), "text/html; charset=utf-8");
}

}  // namespace vok::web
