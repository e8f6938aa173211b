// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace vok {
namespace {

const StationConfig kExpected{"W1AW", "Hiram Percy", "2", "1200", "e", "7", "1.5"};

// Compares field by field, so that a failure names the field that differs.
void expectConfig(const StationConfig& got, const StationConfig& want) {
  EXPECT_EQ(got.callsign, want.callsign);
  EXPECT_EQ(got.sysopName, want.sysopName);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.speed, want.speed);
  EXPECT_EQ(got.parity, want.parity);
  EXPECT_EQ(got.dataBits, want.dataBits);
  EXPECT_EQ(got.stopBits, want.stopBits);
}

TEST(ConfigReader, OneValuePerLineOrAllOnOneLineGiveTheSame) {
  // Commas and line ends both separate fields and may be mixed. Blanks and quotes around a name
  // are dropped, the last field needs no line end, and whatever follows the seventh is ignored.
  const char* files[] = {
      "W1AW\r\nHiram Percy\r\n2\r\n1200\r\ne\r\n7\r\n1.5\r\n",
      "W1AW,Hiram Percy,2,1200,e,7,1.5\r\n",
      "W1AW, \"Hiram Percy\" ,2,1200\r\ne,7,1.5",
      "W1AW,Hiram Percy,2,1200,e,7,1.5,text after the seventh field\r\nmore\r\n",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    expectConfig(readConfig(file), kExpected);
  }
}

// The files above and the example of docs/setting-up.md, each written with LF line ends as Linux
// editors write them, read as with CR LF; so do the short files of the next test.
TEST(ConfigReader, LfLineEndsReadAsCrLf) {
  struct Case {
    std::string crlf;
    StationConfig expected;
  };
  // In the last case the five bare line ends after Hiram are five empty fields, which completes
  // the seven.
  const std::vector<Case> cases = {
      {"W1AW\r\nHiram Percy\r\n2\r\n1200\r\ne\r\n7\r\n1.5\r\n", kExpected},
      {"W1AW, \"Hiram Percy\" ,2,1200\r\ne,7,1.5", kExpected},
      {"W1AW\r\nHiram\r\n/dev/ttyUSB0\r\n1200\r\nN\r\n8\r\n1\r\n",
       {"W1AW", "Hiram", "/dev/ttyUSB0", "1200", "N", "8", "1"}},
      {"W1AW\r\nHiram\r\n\r\n\r\n\r\n\r\n\r\n", {"W1AW", "Hiram", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    // The LF form is derived by dropping each CR, so both forms hold the same fields.
    std::string lf;
    for (char ch : c.crlf)
      if (ch != '\r') lf += ch;
    SCOPED_TRACE(lf);
    expectConfig(readConfig(c.crlf), c.expected);
    expectConfig(readConfig(lf), c.expected);
  }
  // Here the LF form is the one written down and the CRs are put in. The files stop after four
  // fields and after one, so both readings must fail.
  for (const char* shortFile : {"W1AW\nHiram\n1\n300\n", "W1AW\n"}) {
    std::string crlf;
    for (const char* p = shortFile; *p != '\0'; ++p)
      crlf += *p == '\n' ? "\r\n" : std::string(1, *p);
    std::string lfDetail, crlfDetail;
    try {
      readConfig(shortFile);
    } catch (const Failure& f) {
      lfDetail = f.detail;
    }
    try {
      readConfig(crlf);
    } catch (const Failure& f) {
      crlfDetail = f.detail;
    }
    // A reading that does not throw leaves its detail empty; without this check two readings that
    // both succeeded would compare equal.
    EXPECT_FALSE(lfDetail.empty()) << shortFile;
    EXPECT_EQ(lfDetail, crlfDetail);
  }
}

TEST(ConfigReader, EmptyFieldsStayEmpty) {
  // Six commas make seven fields, the last one empty and closed by the line end. Without that line
  // end a trailing comma opens no field, as the last case of the next test shows.
  expectConfig(readConfig("W1AW,Hiram,,,,,\r\n"),
               StationConfig{"W1AW", "Hiram", "", "", "", "", ""});
}

TEST(ConfigReader, TooFewFieldsFailWith62NamingTheMissingOne) {
  // A Ctrl-Z (0x1A) ends the file, so the "1" behind it is not taken as the stop bits. That
  // literal is split in two because "\x1a1" would be read as one longer hex escape.
  const struct {
    const char* file;
    const char* detail;
  } cases[] = {
      {"", "vok232.cfg holds only 0 of its 7 fields: field 1 (callsign) is missing"},
      {"W1AW\r\n", "vok232.cfg holds only 1 of its 7 fields: field 2 (sysop name) is missing"},
      {"W1AW,Hiram,1,300\r\n",
       "vok232.cfg holds only 4 of its 7 fields: field 5 (parity) is missing"},
      {"W1AW,Hiram,1,300,E,7\r\n\x1a"
       "1\r\n",
       "vok232.cfg holds only 6 of its 7 fields: field 7 (stop bits) is missing"},
      {"W1AW,Hiram,1,300,E,7,",
       "vok232.cfg holds only 6 of its 7 fields: field 7 (stop bits) is missing"},
  };
  for (const auto& c : cases) {
    try {
      readConfig(c.file);
      // Without this a file that is accepted would skip the catch block and pass unnoticed.
      ADD_FAILURE() << "no failure for " << c.file;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, code::kPastEnd);
      EXPECT_EQ(f.detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace vok
