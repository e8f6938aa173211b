// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bytes.h"

#include <cstdio>

namespace vok::test {

// Turns raw bytes into text for test output. Both string functions pass single bytes through
// showByte and differ in their line breaks: visible adds one after a line feed's name, while
// readable takes carriage returns as the line ends.
std::string showByte(unsigned char b) {
  switch (b) {
    case 4:
      return "<^D>";
    case 10:
      return "<LF>";
    case 13:
      return "<CR>";
    case 17:
      return "<DC1>";
    case 19:
      return "<DC3>";
    case 26:
      return "<^Z>";
    default:
      break;
  }
  if (b < 32 || b >= 127) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<%02X>", b);
    return buf;
  }
  return std::string(1, static_cast<char>(b));
}

std::string visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    out += showByte(static_cast<unsigned char>(c));
    if (c == '\n') out += '\n';
  }
  return out;
}

std::string readable(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // CR LF is tested before the lone CR, and the extra step skips its LF: "a", CR, LF, "b" gives
    // "a<CRLF>", a line break and "b".
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += "<CRLF>\n";
      ++i;
    } else if (c == '\r') {
      out += '\n';
    } else {
      out += showByte(static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace vok::test
