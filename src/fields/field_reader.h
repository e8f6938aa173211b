// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the fields of a station text file (vok232.cfg, id.txt) one by one.
//
// How it works: the whole file is held as bytes and read front to back by the station's
// field rules.
//   - Spaces, tabs and line feeds before a field are skipped.
//   - A field that begins with a double quote runs to the next double quote. The quotes
//     are removed; commas, blanks and line ends inside stay. After the closing quote,
//     spaces are skipped and a comma, or a carriage return with its line feed, is taken
//     as the end of the field; any other character begins the next field.
//   - Any other field runs to the next comma or carriage return. The comma, or the
//     carriage return with the line feed after it, is consumed. Trailing spaces (not
//     tabs) are removed. A double quote inside is ordinary.
//   - Line ends may be LF alone, as Linux editors write them: a line feed without a
//     carriage return before it reads as CR LF (a carriage return right after it goes
//     with it), so such a file, or one that mixes both, reads exactly as with CR LF.
//   - NUL bytes are dropped. An empty line is an empty field. Ctrl-Z ends the file.
//
// next() fails with 62 when the end of the file has been reached, or when only blanks
// or a Ctrl-Z remain. atEnd() never fails.
#pragma once

#include <cstddef>
#include <string>

namespace vok {

class FieldReader {
 public:
  explicit FieldReader(std::string bytes);

  // The next field. Fails with 62 at the end of the file.
  std::string next();

  // True when no byte remains or the next byte is a Ctrl-Z: after the last line of a
  // file that ends with a carriage return and line feed, the file is at its end.
  bool atEnd() const;

 private:
  bool more() const;  // a byte remains before the end of the file
  void skipLineFeedAfterCR();
  std::string quoted();
  std::string plain();

  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace vok
