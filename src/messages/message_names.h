// SPDX-License-Identifier: GPL-3.0-or-later
// Message names: 1 to 8 letters or digits, the same message in any mix of cases.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vok {

// The name on a command line: everything after its first blank, exactly as received
// (a second blank or trailing blanks stay part of it). Nothing when there is no blank.
std::optional<std::string> takeName(const std::string& commandLine);

// 1 to 8 characters, each A-Z, a-z or 0-9.
bool isLegalName(const std::string& name);

// The file a legal name is stored in: the name folded to upper case.
std::string messageFile(const std::string& name);

// Whether a legal name is one of `protectedNames` (upper case), in any case.
bool isProtected(const std::vector<std::string>& protectedNames, const std::string& name);

}  // namespace vok
