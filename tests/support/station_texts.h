// SPDX-License-Identifier: GPL-3.0-or-later
// What the station writes to the line at the steps every session passes, for the
// fixture's callsign W1AW, byte for byte: the fake-device tests and the end-to-end tests
// compare against these.
#pragma once

#include <string>

namespace vok::test {

inline const std::string kSetup = "ECHO OFF\rEAS OFF\r";
inline const std::string kKeyUp = "x\r\r\r::: De W1AW VOK :::\r\r\r";
inline const std::string kKeyDown = "\r\x04\r";
// The prompt line and the key-down after it.
inline const std::string kPromptEnd = "De W1AW VOK: Next?\r" + kKeyDown;
// The prompt step: two empty lines, then the prompt line and the key-down.
inline const std::string kPrompt = "\r\r" + kPromptEnd;

}  // namespace vok::test
