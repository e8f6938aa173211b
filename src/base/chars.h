// SPDX-License-Identifier: GPL-3.0-or-later
// The character codes the station gives a meaning to.
#pragma once

namespace vok {

inline constexpr char kCtrlA = 1;   // SysOp: local login; ends a chat
inline constexpr char kCtrlB = 2;   // SysOp: force identification
inline constexpr char kCtrlD = 4;   // controller: return to receive
inline constexpr char kCtrlE = 5;   // SysOp: exit
inline constexpr char kLF = 10;     // line feed
inline constexpr char kCtrlO = 15;  // SysOp: back on the air (at the idle monitor, off the air)
inline constexpr char kCR = 13;     // carriage return: ends a line everywhere
inline constexpr char kDC1 = 17;    // controller: restart output
inline constexpr char kDC3 = 19;    // controller: pause output
inline constexpr char kCtrlZ = 26;  // end mark of a text file
inline constexpr char kSpace = ' ';

}  // namespace vok
