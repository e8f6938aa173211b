// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/listing.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// Names keep the order they are given in. The cases pass them already in alphabetical order, so
// the expected texts pin the layout and not any sorting.
NameList named(std::initializer_list<const char*> names) {
  NameList out;
  for (const char* n : names) out.add(n);
  return out;
}

struct ListingCase {
  const char* what;
  NameList entries;
  std::uint64_t freeBytes;
  const char* listing;
};

TEST(WideListing, LaysOutNamesInColumnsWithCountAndFreeSpace) {
  // Five names go to a line, each padded to 16 characters but the last: ARRL is followed by 12
  // blanks. A 17-character name overruns its column and still gets one blank. The free space is
  // right-aligned in 12 places, and 2199023255552, with 13 digits, widens the field instead of
  // being cut.
  const ListingCase cases[] = {
      {"empty directory",
       {},
       1234567,
       " Messages on this station\r\n"
       "\r\n"
       "        0 File(s)      1234567 bytes free\r\n"},
      {"one name", named({"HELLO"}), 512,
       " Messages on this station\r\n"
       "\r\n"
       "HELLO\r\n"
       "\r\n"
       "        1 File(s)          512 bytes free\r\n"},
      {"six names take a second line", named({"ARRL", "BULLETIN", "DX", "HELLO", "NET", "TEST"}),
       1234567,
       " Messages on this station\r\n"
       "\r\n"
       "ARRL            BULLETIN        DX              HELLO           NET\r\n"
       "TEST\r\n"
       "\r\n"
       "        6 File(s)      1234567 bytes free\r\n"},
      {"a long name keeps one blank, a huge disk its digits",
       named({"ABCDEFGHIJKLMNOPQ", "B", "CALLSIGN"}), 2199023255552,
       " Messages on this station\r\n"
       "\r\n"
       "ABCDEFGHIJKLMNOPQ B               CALLSIGN\r\n"
       "\r\n"
       "        3 File(s) 2199023255552 bytes free\r\n"},
  };
  for (const ListingCase& c : cases)
    EXPECT_EQ(wideListing(c.entries, c.freeBytes), c.listing) << c.what;
}

}  // namespace
}  // namespace vok
