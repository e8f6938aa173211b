// SPDX-License-Identifier: GPL-3.0-or-later
// The message listing sent for the directory command, in the layout of the old wide
// directory listing: a heading, the names in columns, and a closing count of files
// and free space. Every line ends with carriage return and line feed, so the text is
// relayed over the air unchanged.
//
// Layout: the heading line, an empty line, the names five to a line (each padded with
// blanks to 16 characters, the blanks at a line's end left off; a name of 16 or more
// characters is followed by one blank), an empty line, and the count: files right-aligned
// in nine characters, free bytes right-aligned in twelve. With no names, the name lines
// and the empty line after them are left out. Six names and 1234567 bytes free give:
//
//    Messages on this station
//
//   ARRL            BULLETIN        DX              HELLO           NET
//   TEST
//
//           6 File(s)      1234567 bytes free
//
// The listing goes out a line at a time, so that a directory of many thousands of
// messages is never held as one text. Nothing here fails but the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace vok {

// Hands each line of the listing of `names` (in the order given) and the disk's free
// space, line end included, to `line`.
void writeWideListing(const NameList& names, std::uint64_t freeBytes,
                      const std::function<void(const std::string&)>& line);

// The whole listing as one text.
std::string wideListing(const NameList& names, std::uint64_t freeBytes);

}  // namespace vok
