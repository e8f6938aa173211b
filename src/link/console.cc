// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/console.h"

namespace vok {

// The result refers to the caller's `lastKey` itself, so the next read overwrites it.
const std::string& readKeyShown(Keyboard& keyboard, Screen& screen, std::string& lastKey) {
  lastKey = keyboard.readKey();
  screen.print(lastKey);
  return lastKey;
}

}  // namespace vok
