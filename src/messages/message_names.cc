// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/message_names.h"

#include <algorithm>
#include <cctype>

namespace vok {

// Takes the name off a command line, checks it and folds it to its stored form. The check belongs
// before the fold, as the text after the blank may be empty or hold any character.
std::optional<std::string> takeName(const std::string& commandLine) {
  const std::size_t blank = commandLine.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  return commandLine.substr(blank + 1);
}

bool isLegalName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::string messageFile(const std::string& name) {
  std::string file = name;
  // The cast keeps a negative char out of toupper, where it would be undefined.
  for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return file;
}

bool isProtected(const std::vector<std::string>& protectedNames, const std::string& name) {
  // Just the name is folded, so a lower-case list entry would not match.
  return std::find(protectedNames.begin(), protectedNames.end(), messageFile(name)) !=
         protectedNames.end();
}

}  // namespace vok
