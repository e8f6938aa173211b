#include "fields/field_reader.h"

#include <utility>

#include "base/chars.h"
#include "base/failure.h"

namespace vok {

FieldReader::FieldReader(std::string bytes) : bytes_(std::move(bytes)) {}

bool FieldReader::more() const { return pos_ < bytes_.size() && bytes_[pos_] != kCtrlZ; }

bool FieldReader::atEnd() const { return !more(); }

void FieldReader::skipLineFeedAfterCR() {
  if (more() && bytes_[pos_] == kLF) ++pos_;
}

std::string FieldReader::next() {
  while (more()) {
    const char c = bytes_[pos_];
    if (c != kSpace && c != '\t' && c != kLF && c != '\0') break;
    ++pos_;
  }
  if (!more()) throw Failure(code::kPastEnd, "no field left: the file ends here");
  return bytes_[pos_] == '"' ? quoted() : plain();
}

std::string FieldReader::quoted() {
  ++pos_;  // the opening quote
  std::string value;
  while (more() && bytes_[pos_] != '"') {
    if (bytes_[pos_] != '\0') value += bytes_[pos_];
    ++pos_;
  }
  if (!more()) return value;  // the file ended inside the quotes
  ++pos_;                     // the closing quote
  while (more() && bytes_[pos_] == kSpace) ++pos_;
  if (more() && bytes_[pos_] == ',') {
    ++pos_;
  } else if (more() && bytes_[pos_] == kCR) {
    ++pos_;
    skipLineFeedAfterCR();
  }
  return value;
}

std::string FieldReader::plain() {
  std::string value;
  while (more()) {
    const char c = bytes_[pos_++];
    if (c == ',') break;
    if (c == kCR) {
      skipLineFeedAfterCR();
      break;
    }
    if (c == kLF) {
      // A bare line feed joins the lines; a carriage return right after it goes with it.
      if (more() && bytes_[pos_] == kCR) ++pos_;
      continue;
    }
    if (c != '\0') value += c;
  }
  const std::size_t kept = value.find_last_not_of(kSpace);
  value.erase(kept == std::string::npos ? 0 : kept + 1);
  return value;
}

}  // namespace vok
