#include "link/line.h"

namespace vok {

void openLine(Station& st) {
  closeLine(st);
  st.dev.serial = st.openSerial(st.serialSettings);
}

void closeLine(Station& st) {
  if (st.dev.serial != nullptr && st.closeSerial) st.closeSerial();
  st.dev.serial = nullptr;
}

}  // namespace vok
