// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace vok {
namespace {

TEST(GlyphTest, BytesShowAsTheirPcGlyphs) {
  struct Case {
    unsigned char byte;
    const char* glyph;
  };
  // The two blanks differ: 0x00 becomes a plain space, 0xFF the no-break space U+00A0.
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1A, "\u2192"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},       {' ', " "},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC9, "\u2554"},
      {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphFor(c.byte), c.glyph) << int(c.byte);
}

TEST(GlyphTest, NoByteReachesTheTerminalAsAControlOrEightBitByte) {
  // An int counter, since an unsigned char would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    const std::string glyph = glyphFor(static_cast<unsigned char>(b));
    ASSERT_FALSE(glyph.empty()) << b;
    const auto lead = static_cast<unsigned char>(glyph[0]);
    // The lead byte is printable ASCII or opens a two- or three-byte UTF-8 sequence; a bare 0x1B
    // or 0x9B fails.
    EXPECT_TRUE((lead >= 0x20 && lead < 0x7F) || (lead >= 0xC2 && lead <= 0xEF)) << b;
    for (unsigned char c : glyph.substr(1)) EXPECT_EQ(c & 0xC0, 0x80) << b;  // continuation
  }
}

TEST(GlyphTest, DisplayKeepsLineEndsBackspaceTabAndBell) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Only CR followed by LF joins into one line end: "\n\r" gives two, and "\r\r\n" gives two, the
  // LF belonging to the second CR. The explicit length 3 keeps the NUL inside its string.
  const Case cases[] = {
      {"Hello, world! 0123 ~", "Hello, world! 0123 ~"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"\b\t\a", "\b\t\a"},
      {"\x1b[2J", "\u2190[2J"},
      {std::string("x\0y", 3), "x y"},
      {"\x80\xff\x7f", "\u00C7\u00A0\u2302"},
      {"\x0c\x0b\x0e", "\u2640\u2642\u266B"},
  };
  for (const Case& c : cases) {
    bool lastWasCR = false;
    EXPECT_EQ(toDisplay(c.text, lastWasCR), c.shown) << c.text;
  }
}

TEST(GlyphTest, LineFeedAfterCarriageReturnOfThePreviousText) {
  // The flag carries over between calls: the CR has already been shown as a full line end, so the
  // LF opening the next text adds nothing. "next" then clears the flag, and the last LF counts as
  // a line end again.
  bool lastWasCR = false;
  EXPECT_EQ(toDisplay("line\r", lastWasCR), "line\r\n");
  EXPECT_TRUE(lastWasCR);
  EXPECT_EQ(toDisplay("\nnext", lastWasCR), "next");
  EXPECT_FALSE(lastWasCR);
  EXPECT_EQ(toDisplay("\n", lastWasCR), "\r\n");
}

}  // namespace
}  // namespace vok
