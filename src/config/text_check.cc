// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/text_check.h"

#include <cstdio>

namespace vok {

std::string controlCharacterIn(const std::string& bytes, bool endAtCtrlZ) {
  int line = 1;
  for (const char ch : bytes) {
    // Where char is signed, bytes from 128 up would be negative and fail the test for 32 and
    // above.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 26 && endAtCtrlZ) break;
    if (c == '\n') ++line;
    if ((c >= 32 && c != 127) || c == '\t' || c == '\r' || c == '\n') continue;
    // Four characters such as "0x1B" and the closing NUL fit with room to spare.
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", c);
    return "line " + std::to_string(line) + " holds the control character " + code +
           " (only tabs and line ends may)";
  }
  return {};
}

}  // namespace vok
