// SPDX-License-Identifier: GPL-3.0-or-later
// The Air page: the meters and the waterfall, drawn by the script from the sound-card
// controller's feed.
#include <httplib.h>

#include <sstream>

#include "pages/pages.h"
#include "site.h"

namespace vok::web {

// Draws an empty frame for live readings: each figure starts as a dash and the canvas starts
// blank, with ids by which a script can find and fill them. The one thing taken from the hub is
// whether a sound-card controller is connected, and that only decides the wording of the note.
void airPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const bool air = site.hub.snapshot().airConnected;
  std::ostringstream b;
  // The paragraph is written in both cases, empty while a controller is connected, so the element
  // air-note always exists.
  b << "<h1>Air</h1><p id=\"air-note\" class=\"warn\">"
    << (air ? "" : "No sound-card controller is publishing.") << "</p>"
    << "<div class=\"meters\">"
       "<span>mark <b id=\"air-mark\">-</b></span><span>space <b id=\"air-space\">-</b></span>"
       "<span>tuning <b id=\"air-offset\">-</b></span>"
       "<span>signal <b id=\"air-signal\">-</b></span><span>noise <b "
       "id=\"air-noise\">-</b></span>"
       "<span>SNR <b id=\"air-snr\">-</b></span><span><b id=\"air-locked\">-</b></span>"
       "<span><b id=\"air-keyed\">-</b></span></div>"
       "<canvas id=\"waterfall\" class=\"waterfall\" width=\"512\" height=\"240\"></canvas>"
       "<p>The passband, newest at the top; the station's tones dotted in white, the tones "
       "the receiver follows in green.</p>";
  res.set_content(site.page(req, "Air", "air", b.str(), false), "text/html; charset=utf-8");
}

}  // namespace vok::web
