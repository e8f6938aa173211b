// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a test's station with its transmitter keyed or unkeyed, its controller paused
// or not, or its line opened with given settings, as a session in progress would have
// left them, without the bytes that got them there.
#pragma once

#include "station/station.h"

namespace vok::test {

struct ControllerSetup {
  static void keyed(Station& st, bool on) { st.controller.transmitting_ = on; }
  static void paused(Station& st, bool on) { st.controller.flowPaused_ = on; }
  // The settings the open line was opened with, to set.
  static SerialSettings& lineSettings(Station& st) { return st.controller.settings_; }
};

}  // namespace vok::test
