// SPDX-License-Identifier: GPL-3.0-or-later
// A small SVG line chart for the benchmarks' curves: one line a series over a shared x
// axis, the y axis linear or logarithmic, a grid, axis labels and a legend. Points
// with no value (a decoder not run) are left out; on a logarithmic axis a value at or
// under its floor is drawn on the floor with a hollow marker ("none", below what the run
// can tell). Nothing here fails; write() gives false when the file cannot be written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vok::bench {

struct Series {
  std::string name;
  std::string colour;                    // an SVG colour
  std::vector<std::optional<double>> y;  // one per x
};

struct Chart {
  std::string title, xLabel, yLabel;
  std::vector<double> x;
  bool logY = false;
  double yLow = 0, yHigh = 100;  // the y axis' range (a log axis: both over 0)
  std::vector<Series> series;
};

namespace detail {

inline std::string number(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

inline std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

}  // namespace detail

inline std::string svg(const Chart& c) {
  using detail::escape;
  using detail::number;
  const double width = 640, height = 400, left = 70, right = 170, top = 40, bottom = 55;
  const double plotW = width - left - right, plotH = height - top - bottom;
  const double xLow = c.x.empty() ? 0 : *std::min_element(c.x.begin(), c.x.end());
  const double xHigh = c.x.empty() ? 1 : *std::max_element(c.x.begin(), c.x.end());
  const auto px = [&](double x) {
    return left + (xHigh > xLow ? (x - xLow) / (xHigh - xLow) : 0.5) * plotW;
  };
  const auto py = [&](double y) {
    const double f =
        c.logY ? (std::log10(y) - std::log10(c.yLow)) / (std::log10(c.yHigh) - std::log10(c.yLow))
               : (y - c.yLow) / (c.yHigh - c.yLow);
    return top + (1 - std::clamp(f, 0.0, 1.0)) * plotH;
  };
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" viewBox=\"0 0 " << width << " " << height
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << left + plotW / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">"
    << escape(c.title) << "</text>\n";
  // The grid and the y axis' ticks: each decade (and 2, 5 within it) on a log axis, or
  // five steps on a linear one.
  std::vector<double> ticks;
  if (c.logY) {
    for (double d = std::pow(10, std::floor(std::log10(c.yLow))); d <= c.yHigh * 1.0001; d *= 10) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (d * m >= c.yLow * 0.9999 && d * m <= c.yHigh * 1.0001) ticks.push_back(d * m);
      }
    }
  } else {
    for (int i = 0; i <= 5; ++i) ticks.push_back(c.yLow + i * (c.yHigh - c.yLow) / 5);
  }
  for (double t : ticks) {
    o << "<line x1=\"" << left << "\" x2=\"" << left + plotW << "\" y1=\"" << py(t) << "\" y2=\""
      << py(t) << "\" stroke=\"#ddd\"/>\n";
    o << "<text x=\"" << left - 6 << "\" y=\"" << py(t) + 4 << "\" text-anchor=\"end\">"
      << number(t) << "</text>\n";
  }
  for (double x : c.x) {
    o << "<line x1=\"" << px(x) << "\" x2=\"" << px(x) << "\" y1=\"" << top << "\" y2=\""
      << top + plotH << "\" stroke=\"#eee\"/>\n";
    o << "<text x=\"" << px(x) << "\" y=\"" << top + plotH + 16 << "\" text-anchor=\"middle\">"
      << number(x) << "</text>\n";
  }
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\"" << plotH
    << "\" fill=\"none\" stroke=\"#444\"/>\n";
  o << "<text x=\"" << left + plotW / 2 << "\" y=\"" << height - 12 << "\" text-anchor=\"middle\">"
    << escape(c.xLabel) << "</text>\n";
  o << "<text transform=\"translate(18 " << top + plotH / 2
    << ") rotate(-90)\" text-anchor=\"middle\">" << escape(c.yLabel) << "</text>\n";
  // The series, and the legend beside the plot.
  for (std::size_t s = 0; s < c.series.size(); ++s) {
    const Series& series = c.series[s];
    std::string points;
    std::ostringstream marks;
    for (std::size_t i = 0; i < c.x.size() && i < series.y.size(); ++i) {
      if (!series.y[i]) continue;
      const bool floor = c.logY && *series.y[i] <= c.yLow;
      const double y = floor ? c.yLow : *series.y[i];
      points += number(px(c.x[i])) + "," + number(py(y)) + " ";
      marks << "<circle cx=\"" << px(c.x[i]) << "\" cy=\"" << py(y) << "\" r=\"3.5\" fill=\""
            << (floor ? "white" : series.colour) << "\" stroke=\"" << series.colour << "\"/>\n";
    }
    if (!points.empty()) {
      o << "<polyline fill=\"none\" stroke=\"" << series.colour << "\" stroke-width=\"2\" points=\""
        << points << "\"/>\n"
        << marks.str();
    }
    const double ly = top + 14 + 20 * static_cast<double>(s);
    o << "<line x1=\"" << left + plotW + 12 << "\" x2=\"" << left + plotW + 36 << "\" y1=\"" << ly
      << "\" y2=\"" << ly << "\" stroke=\"" << series.colour << "\" stroke-width=\"2\"/>\n";
    o << "<text x=\"" << left + plotW + 42 << "\" y=\"" << ly + 4 << "\">" << escape(series.name)
      << "</text>\n";
  }
  if (c.logY) {
    o << "<text x=\"" << left + plotW + 12 << "\" y=\"" << top + plotH
      << "\" font-size=\"10\" fill=\"#666\">hollow: none (under " << number(c.yLow) << ")</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

inline bool write(const std::string& path, const Chart& c) {
  std::ofstream out(path, std::ios::binary);
  out << svg(c);
  return static_cast<bool>(out);
}

}  // namespace vok::bench
