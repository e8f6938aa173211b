// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/listing.h"

#include <algorithm>
#include <cstddef>

namespace vok {

namespace {

// Gathers names into one text buffer and hands it to the sink when a line is full or the names run
// out, so one line of text is held at a time. The text form collects those same lines.
constexpr std::size_t kColumnWidth = 16;
constexpr std::size_t kNamesPerLine = 5;
const char* const kLineEnd = "\r\n";

std::string rightAligned(std::uint64_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  // The test also guards the unsigned subtraction, which would wrap for a number wider than its
  // column.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

void writeWideListing(const NameList& names, std::uint64_t freeBytes,
                      const std::function<void(const std::string&)>& line) {
  line(std::string(" Messages on this station") + kLineEnd);
  line(kLineEnd);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string cell(names[i]);
    // With six names, i = 4 ends the first line and i = 5 the second, so no name stays in the
    // buffer.
    const bool lastOnLine = i % kNamesPerLine == kNamesPerLine - 1 || i + 1 == names.size();
    // A 4-character name grows to 16, a 20-character one to 21.
    if (!lastOnLine) cell.resize(std::max(cell.size() + 1, kColumnWidth), ' ');
    text += cell;
    if (lastOnLine) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      line(text + kLineEnd);
      text.clear();
    }
  }
  if (!names.empty()) line(kLineEnd);
  line(rightAligned(names.size(), 9) + " File(s) " + rightAligned(freeBytes, 12) + " bytes free" +
       kLineEnd);
}

std::string wideListing(const NameList& names, std::uint64_t freeBytes) {
  std::string out;
  writeWideListing(names, freeBytes, [&](const std::string& l) { out += l; });
  return out;
}

}  // namespace vok
