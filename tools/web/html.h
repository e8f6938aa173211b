// SPDX-License-Identifier: GPL-3.0-or-later
// Text from the air or the disk, made safe to put in a page.
#pragma once

#include <string>
#include <string_view>

namespace vok::web {

// `text` (UTF-8) with &, <, >, " and ' as character references: safe in an element's
// content and in a quoted attribute.
std::string htmlEscape(std::string_view text);

// The station's bytes as its screen shows them (code-page 437 glyphs in UTF-8 for the
// control bytes and bytes 128 to 255; LF line ends), escaped for a page.
std::string shownText(std::string_view stationBytes);

}  // namespace vok::web
