// SPDX-License-Identifier: GPL-3.0-or-later
#include "site.h"

#include <httplib.h>

#include <cctype>
#include <sstream>
#include <utility>

#include "access.h"
#include "html.h"
#include "log_index.h"
#include "messages/message_names.h"

namespace vok::web {

// Builds the frame that the pages share and gives them their view of the station directory. page
// joins three sources into one HTML string: the callsign from disk, the live state from the hub,
// and what the request entitles its sender to see and use. messageFile looks only among what
// messages returns, so whatever is filtered out there cannot be reached by name either. The
// settings, hub, sessions and log index are held here for all pages; these methods change none of
// the settings.
std::string Site::logPath() const { return web::logPath(settings.directory, settings.log); }

LogDigest Site::log() const { return logIndex.digest(logPath()); }

std::vector<MessageInfo> Site::messages() const {
  std::vector<MessageInfo> list = listMessages(settings.directory);
  std::erase_if(list, [this](const MessageInfo& m) {
    // Compared by device and inode, not by name, so a renamed token file or a hard link to it is
    // left out too. Without a token there is no file to hide and the list stays whole.
    return !token.token.empty() && m.device == token.device && m.inode == token.inode;
  });
  return list;
}

// The path is built from the name found in the directory, not from the one asked for, so the
// request's text does not get into it. Where two names differ only in case, the first in sorted
// order is taken.
std::string Site::messageFile(const std::string& name) const {
  for (const MessageInfo& m : messages())
    if (vok::messageFile(m.name) == vok::messageFile(name))
      return settings.directory + "/" + m.name;
  return {};
}

bool Site::controls(const httplib::Request& req) const {
  return !settings.controlSocket.empty() && signedIn(*this, req);
}

// A plain form, so the button works without a script. `verb`, `label` and `id` are put in as they
// stand and must already be fit for HTML.
std::string controlForm(const std::string& verb, const std::string& label, bool enabled,
                        const std::string& id) {
  return "<form class=\"control\" method=\"post\" action=\"/control/" + verb +
         "\"><button type=\"submit\" id=\"" + id + "\"" + (enabled ? "" : " disabled") + ">" +
         label + "</button></form>";
}

// `title` is escaped here, but `body` and `name` are not: the caller must have escaped whatever in
// `body` comes from callers or files.
std::string Site::page(const httplib::Request& req, const std::string& title,
                       const std::string& name, const std::string& body, bool liveFromNow) const {
  const std::string callsign = stationFacts(settings.directory).callsign;
  // One snapshot for the whole page, so the data attributes, the air switch and the paging bar
  // agree even if the station changes meanwhile.
  const StationSnapshot snap = hub.snapshot();
  const bool withControls = controls(req);
  // With a token, a visitor not signed in (the login form) sees nothing of the station.
  const bool seen = token.token.empty() || signedIn(*this, req);
  std::ostringstream html;
  html << "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>"
       << htmlEscape(title) << " - VOK232 " << htmlEscape(callsign)
       << "</title><link rel=\"icon\" href=\"/static/favicon.svg\" type=\"image/svg+xml\">"
          "<link rel=\"stylesheet\" href=\"/static/style.css\">"
          "<script src=\"/static/app.js\" defer></script></head><body data-page=\""
       << name << "\"";
  if (liveFromNow) html << " data-since=\"" << hub.lastId() << "\"";
  if (withControls) html << " data-controls=\"yes\"";
  // What the feed said when the page was drawn, for the script to go on from.
  if (seen)
    html << " data-state=\"" << htmlEscape(snap.connected ? snap.state : "") << "\" data-air=\""
         << htmlEscape(snap.air) << "\"";
  html << "><header><strong>VOK232 " << htmlEscape(callsign) << "</strong><nav>";
  const std::pair<const char*, const char*> links[] = {{"station", "/"}, {"console", "/console"},
                                                       {"log", "/log"},  {"messages", "/messages"},
                                                       {"air", "/air"},  {"plot", "/plot"}};
  for (const auto& [key, href] : links) {
    std::string label = key;
    label[0] = static_cast<char>(std::toupper(label[0]));
    html << "<a href=\"" << href << "\"" << (name == key ? " class=\"here\"" : "") << ">" << label
         << "</a>";
  }
  html << "</nav>";
  // Whether the station may transmit, on every page; the SysOp's switch beside it.
  const bool off = snap.air == "off";
  const char* airClass = off ? " off" : snap.air == "on" ? " on" : "";
  const char* airText = off ? "off the air" : snap.air == "on" ? "on the air" : "air: not known";
  if (seen)
    html << "<span id=\"air-state\" class=\"air" << airClass << "\">" << airText << "</span>";
  if (withControls)
    html << controlForm(off ? "on-air" : "off-air", off ? "Back on the air" : "Off the air", true,
                        "air-switch");
  html << "<span id=\"live\">connecting</span>";
  // Being signed in is not enough: a request that carries the token itself has no session, and so
  // nothing to log out of.
  if (signedIn(*this, req) && !sessionId(req).empty())
    html << "<form class=\"logout\" method=\"post\" action=\"/logout\"><button "
            "type=\"submit\">Log out</button></form>";
  html << "</header>";
  // A caller paging the SysOp is said on every page.
  if (seen)
    html << "<div id=\"paging\" class=\"paging\"" << (snap.state == "page" ? "" : " hidden")
         << "><span>A caller is paging the SysOp.</span>"
         << (withControls ? controlForm("answer", "Answer", true, "paging-answer") : "")
         << "</div>";
  html << "<p id=\"control-said\" class=\"said\" aria-live=\"polite\"></p>";
  html << "<main>" << body << "</main></body></html>";
  return html.str();
}

}  // namespace vok::web
