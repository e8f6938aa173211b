// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's keys as the states read them.
#pragma once

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace vok {

// The SysOp's next key (empty when none) into `lastKey`, shown on the screen as typed.
const std::string& readKeyShown(Keyboard& keyboard, Screen& screen, std::string& lastKey);

}  // namespace vok
