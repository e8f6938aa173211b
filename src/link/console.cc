// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/console.h"

namespace vok {

const std::string& readKeyShown(Station& st) {
  st.s.lastKey = st.dev.keyboard.readKey();
  st.dev.screen.print(st.s.lastKey);
  return st.s.lastKey;
}

}  // namespace vok
