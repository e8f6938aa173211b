// SPDX-License-Identifier: GPL-3.0-or-later
// The release the programs report (vok232 and its controller stand-in).
#pragma once

namespace vok {

inline constexpr const char* kRelease = "1b";

}  // namespace vok
