// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/field_reader.h"

#include <utility>

#include "base/chars.h"
#include "base/failure.h"

namespace vok {

namespace {

// The file with every line feed that has no carriage return before it read as CR LF,
// and a carriage return directly after such a line feed taken with it: a file written
// with LF line ends (any Linux editor) reads exactly as the same file with CR LF.
std::string withCrLfLineEnds(std::string bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kLF && (i == 0 || bytes[i - 1] != kCR)) {
      out += kCR;
      out += kLF;
      if (i + 1 < bytes.size() && bytes[i + 1] == kCR) ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

FieldReader::FieldReader(std::string bytes) : bytes_(withCrLfLineEnds(std::move(bytes))) {}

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
    if (c != '\0') value += c;
  }
  const std::size_t kept = value.find_last_not_of(kSpace);
  value.erase(kept == std::string::npos ? 0 : kept + 1);
  return value;
}

}  // namespace vok
