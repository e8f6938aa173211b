// SPDX-License-Identifier: GPL-3.0-or-later
// The Plot page: sessions and stored bytes per day over the log's span, as SVG bars.
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "html.h"
#include "pages/pages.h"
#include "site.h"
#include "station_dir.h"
#include "station_log.h"

namespace vok::web {
namespace {

// Draws the log's figures per day as two SVG bar charts, one of sessions and one of stored bytes,
// with a sentence of totals below. The page takes the figures from the log once, so charts and
// totals describe the same days. Each chart scales its bars to its own largest day, and byte
// counts pass through one formatter for the scale, the tooltips and the total.
std::string humanBytes(std::uint64_t n) {
  char text[32];
  // The unit changes at ten of the next one, not at one: 10239 is shown as "10239 B" and 10240 as
  // "10 KB".
  if (n >= 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(n) / (1024 * 1024));
  else if (n >= 10 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(n) / 1024);
  else
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
  return text;
}

// A bar chart of one figure per day, as SVG.
std::string barChart(const std::vector<DayFigures>& days, bool bytes, const std::string& title) {
  const int width = 900, height = 220, left = 60, bottom = 30, top = 24;
  // Starting at 1 keeps the division by this value below defined when every day is zero; the bars
  // then have no height.
  double most = 1;
  for (const auto& d : days)
    most = std::max(most, bytes ? static_cast<double>(d.storedBytes) : d.sessions);
  std::ostringstream svg;
  svg << "<svg class=\"plot\" viewBox=\"0 0 " << width << ' ' << height
      << "\" role=\"img\" aria-label=\"" << htmlEscape(title) << "\">";
  svg << "<text x=\"" << left << "\" y=\"16\">" << htmlEscape(title) << "</text>";
  svg << "<line x1=\"" << left << "\" y1=\"" << height - bottom << "\" x2=\"" << width - 10
      << "\" y2=\"" << height - bottom << "\"/>";
  const std::string mostText =
      bytes ? humanBytes(static_cast<std::uint64_t>(most)) : std::to_string(static_cast<int>(most));
  svg << "<text x=\"4\" y=\"" << top + 8 << "\">" << htmlEscape(mostText) << "</text>";
  svg << "<text x=\"4\" y=\"" << height - bottom << "\">0</text>";
  // The days share 900 - 10 - 60 = 830 units: ten days get 83 each.
  const double step =
      days.empty() ? 0 : static_cast<double>(width - 10 - left) / static_cast<double>(days.size());
  for (std::size_t i = 0; i < days.size(); ++i) {
    const double value = bytes ? static_cast<double>(days[i].storedBytes) : days[i].sessions;
    // The largest day fills 220 - 30 - 24 = 166 units; a day with half its value gets 83.
    const double h = (height - bottom - top) * value / most;
    // SVG's y grows downwards, so a bar starts at the base line less its height: 190 - 83 = 107.
    // Its width is the step less a gap of 2, held between 1 and 40, so few days do not give huge
    // bars and many days still give visible ones.
    svg << "<rect class=\"" << (bytes ? "bar2" : "bar") << "\" x=\""
        << left + step * static_cast<double>(i) + 1 << "\" y=\"" << height - bottom - h
        << "\" width=\"" << std::clamp(step - 2, 1.0, 40.0) << "\" height=\"" << h << "\"><title>"
        << htmlEscape(days[i].day) << ": "
        << (bytes ? humanBytes(days[i].storedBytes) : std::to_string(days[i].sessions))
        << "</title></rect>";
  }
  // front() and back() need at least one day. With a single day both ends carry the same label.
  if (!days.empty()) {
    svg << "<text x=\"" << left << "\" y=\"" << height - 10 << "\">" << htmlEscape(days.front().day)
        << "</text>";
    svg << "<text x=\"" << width - 80 << "\" y=\"" << height - 10 << "\">"
        << htmlEscape(days.back().day) << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

}  // namespace

void plotPage(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const std::vector<DayFigures> figures = site.log().perDay();
  std::ostringstream b;
  b << "<h1>Sessions and stored bytes per day</h1>";
  // An empty log ends here, before the totals below ask for a first and a last day.
  if (figures.empty()) {
    b << "<p>The log has no lines yet.</p>";
  } else {
    b << barChart(figures, false, "sessions per day")
      << barChart(figures, true, "bytes stored per day");
    std::uint64_t bytes = 0;
    int count = 0;
    for (const auto& d : figures) {
      bytes += d.storedBytes;
      count += d.sessions;
    }
    b << "<p>" << count << (count == 1 ? " session and " : " sessions and ") << humanBytes(bytes)
      << " stored from " << htmlEscape(figures.front().day) << " to "
      << htmlEscape(figures.back().day) << ".</p>";
  }
  res.set_content(site.page(req, "Plot", "plot", b.str(), false), "text/html; charset=utf-8");
}

}  // namespace vok::web
