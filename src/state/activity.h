// SPDX-License-Identifier: GPL-3.0-or-later
// What the station is doing; consulted only by the error trap.
#pragma once

namespace vok {

enum class Activity : int {
  Idle = 0,         // idle or logged in
  Reading = 1,      // reading or deleting a message
  Uploading = 2,    // uploading a message
  Identifying = 3,  // sending the identification text
  StartingUp = 4,   // between reading the configuration and the idle reset
};

}  // namespace vok
