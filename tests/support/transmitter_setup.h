// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a test's station with its transmitter keyed or unkeyed and its controller paused
// or not, as a session in progress would have left them, without the bytes that got
// them there.
#pragma once

#include "state/station.h"

namespace vok::test {

struct TransmitterSetup {
  static void keyed(Station& st, bool on) { st.tx.transmitting_ = on; }
  static void paused(Station& st, bool on) { st.tx.flowPaused_ = on; }
};

}  // namespace vok::test
