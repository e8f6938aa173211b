// SPDX-License-Identifier: GPL-3.0-or-later
// The station's screen, which is also its log.
//
// Text is given as the station's bytes. Carriage return and line feed move to a new
// line (a line feed right after a carriage return adds nothing); other control bytes
// and bytes 128 to 255 are shown as glyphs and never reach the terminal raw.
#pragma once

#include <string>

namespace vok {

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void clear() = 0;
  // Prints text without a line end.
  virtual void print(const std::string& text) = 0;
  // Prints text followed by a line end.
  virtual void printLine(const std::string& text) = 0;
};

}  // namespace vok
