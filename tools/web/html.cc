// SPDX-License-Identifier: GPL-3.0-or-later
#include "html.h"

#include "base/glyphs.h"

namespace vok::web {

// Turns raw text into text for a page in one pass, so an ampersand it writes is not escaped again.
// Station bytes first become display text, then lose the CR of each CR LF, and are escaped last,
// once nothing more is added.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string shownText(std::string_view stationBytes) {
  bool lastWasCR = false;
  const std::string display = toDisplay(stationBytes, lastWasCR);
  std::string plain;
  plain.reserve(display.size());
  for (std::size_t i = 0; i < display.size(); ++i) {
    const char c = display[i];
    if (c == '\r' && i + 1 < display.size() && display[i + 1] == '\n') continue;
    // A backspace or bell still in the display text is replaced by its glyph.
    if (c == '\b' || c == '\a')
      plain += glyphFor(static_cast<unsigned char>(c));
    else
      plain += c;
  }
  return htmlEscape(plain);
}

}  // namespace vok::web
