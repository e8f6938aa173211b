// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/line.h"

namespace vok {

// Closing first leaves dev.serial null if the open throws, so a later closeLine does nothing.
void openLine(Station& st) {
  closeLine(st);
  st.dev.serial = &st.dev.port->open(st.serialSettings);
}

void closeLine(Station& st) {
  if (st.dev.serial != nullptr) st.dev.port->close();
  st.dev.serial = nullptr;
}

}  // namespace vok
