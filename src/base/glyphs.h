// SPDX-License-Identifier: GPL-3.0-or-later
// What the station's bytes look like on the SysOp's terminal.
//
// How it works: the old screen showed every byte as its PC code-page 437 character, the
// control codes included (ESC as an arrow, Ctrl-A as a face). The terminal is given the
// same characters in UTF-8, so nothing from the air or from a file can drive it: only
// the line ends, backspace, tab and bell reach it as control bytes. Carriage return
// moves to a new line ("\r\n"); a line feed right after a carriage return adds nothing;
// a line feed of its own is a new line as well. Pure functions; they never fail.
#pragma once

#include <string>
#include <string_view>

namespace vok {

// The code-page 437 character of a byte, in UTF-8: printable ASCII as itself, NUL as a
// blank, 1..31 and 127 as the PC's symbols, 128..255 as the PC's letters and lines.
std::string glyphFor(unsigned char byte);

// The terminal text for the station's bytes. `lastWasCR` carries, from one call to the
// next, whether the text so far ended in a carriage return.
std::string toDisplay(std::string_view text, bool& lastWasCR);

}  // namespace vok
