/*
 * Builds the text of the message directory: a heading, the names in columns five to a line, and a
 * closing count with the free space.
 */
#include "store/listing.h"

#include <algorithm>
#include <cstddef>

namespace vok {

namespace {

constexpr std::size_t kColumnWidth = 16;
constexpr std::size_t kNamesPerLine = 5;
const char* const kLineEnd = "\r\n";

std::string rightAligned(std::uint64_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  // A number wider than the field is kept whole, never cut.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string wideListing(const std::vector<DirEntry>& entries, std::uint64_t freeBytes) {
  std::string out = " Messages on this station";
  out += kLineEnd;
  out += kLineEnd;
  std::string line;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string cell = entries[i].name;
    const bool lastOnLine = i % kNamesPerLine == kNamesPerLine - 1 || i + 1 == entries.size();
    // A name of 8 characters is filled to 16, one of 20 to 21, so neighbours always have a blank
    // between them. The last name on a line gets no padding.
    if (!lastOnLine) cell.resize(std::max(cell.size() + 1, kColumnWidth), ' ');
    line += cell;
    if (lastOnLine) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + kLineEnd;
      line.clear();
    }
  }
  if (!entries.empty()) out += kLineEnd;
  out += rightAligned(entries.size(), 9) + " File(s) " + rightAligned(freeBytes, 12) +
         " bytes free" + kLineEnd;
  return out;
}

}  // namespace vok
