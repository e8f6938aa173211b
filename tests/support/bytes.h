// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes as the tests show them: one way of naming a byte for the fakes' transcripts,
// the end-to-end reports and the golden transcripts of the air.
#pragma once

#include <string>

namespace vok::test {

// One byte: <^D>, <LF>, <CR>, <DC1>, <DC3>, <^Z> by name, any other control byte and
// every byte above 126 as two hex digits (<1B>, <8D>), the rest as itself.
std::string showByte(unsigned char b);

// Bytes for a report: each as showByte shows it, with a line break after each <LF>.
std::string visible(const std::string& bytes);

// Bytes as a golden transcript shows them: a carriage return as a line break, CR LF as
// "<CRLF>" and a line break, a line feed alone as "<LF>", every other byte as showByte
// shows it.
std::string readable(const std::string& bytes);

}  // namespace vok::test
