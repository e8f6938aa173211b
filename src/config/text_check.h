// SPDX-License-Identifier: GPL-3.0-or-later
// The one check every settings file of the station passes before it is read: it is text.
//
// A settings file (vok232.cfg, vok232.conf) holds printable characters, tabs and line
// ends (carriage return, line feed) only. Any other control character, NUL and DEL
// among them, is a mistake of the file, never part of a value: a NUL in a callsign, an
// escape in a name shown on the screen. Bytes from 128 up (UTF-8, code page 437) are
// text.
#pragma once

#include <string>

namespace vok {

// Empty when `bytes` is text as above; otherwise where the first other control
// character stands, e.g. "line 2 holds the control character 0x00 (only tabs and line
// ends may)". With `endAtCtrlZ`, a Ctrl-Z (26) ends the text, as it ends vok232.cfg,
// and nothing after it is looked at.
std::string controlCharacterIn(const std::string& bytes, bool endAtCtrlZ);

}  // namespace vok
