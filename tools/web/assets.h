// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' style sheet and script, served by the program itself: no page loads
// anything from outside the station.
#pragma once

namespace vok::web {

extern const char* const kStyleCss;
extern const char* const kAppJs;

}  // namespace vok::web
