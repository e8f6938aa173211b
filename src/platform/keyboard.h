// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's keyboard.
//
// readKey never waits. A key with a character code comes as that one character
// (control keys as their codes); a cursor or function key comes as two characters,
// NUL followed by the PC scan code. When there is no keyboard any more (standard
// input ended), readKey returns nothing for ever and atEnd() is true.
#pragma once

#include <string>

namespace vok {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The next key, or an empty text when none is pressed.
  virtual std::string readKey() = 0;

  // True once no key can ever come again.
  virtual bool atEnd() const = 0;
};

}  // namespace vok
