// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace vok {
namespace {

using namespace std::string_literals;

// The fields of `bytes` read as the identification sender reads them: one, then more
// until the file is at its end.
std::vector<std::string> fieldsOf(const std::string& bytes) {
  FieldReader file(bytes);
  std::vector<std::string> fields;
  // The first field is read before the end is asked about, so empty input makes next() throw
  // instead of giving an empty list.
  do fields.push_back(file.next());
  while (!file.atEnd());
  return fields;
}

// `rule` names the row in a failure message; `fields` is the complete list expected, so a surplus
// empty field at the end fails as well.
struct FieldCase {
  const char* rule;
  std::string bytes;
  std::vector<std::string> fields;
};

TEST(FieldReader, ReadsFieldsByTheRules) {
  // The row with NUL bytes needs the s suffix, as a plain literal would end at its first NUL. The
  // literal after \x1a is split because the c that follows would otherwise be read as another hex
  // digit.
  const FieldCase cases[] = {
      {"one value per line", "W1AW\r\nHiram\r\n", {"W1AW", "Hiram"}},
      {"last line without line end", "a,b", {"a", "b"}},
      {"commas separate, empty between", "a,b,,c\r\n", {"a", "b", "", "c"}},
      {"empty line is an empty field", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"quotes keep commas, blanks, line ends",
       "\"a, b\r\n c\"\r\nnext\r\n",
       {"a, b\r\n c", "next"}},
      {"spaces then comma after closing quote", "\"ab\"   ,x\r\n", {"ab", "x"}},
      {"spaces then CR LF after closing quote", "\"ab\"  \r\nx\r\n", {"ab", "x"}},
      {"text after closing quote begins a field", "\"ab\"cd,e\r\n", {"ab", "cd", "e"}},
      {"quote inside a plain field is ordinary", "say \"hi\" now\r\n", {"say \"hi\" now"}},
      {"file ends inside quotes", "\"abc", {"abc"}},
      {"leading spaces and tabs skipped", "  \t x\r\n\t y\r\n", {"x", "y"}},
      {"trailing spaces go, tabs stay", "a b  \r\nc\t\r\n", {"a b", "c\t"}},
      {"LF alone ends a line", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"CR right after a bare LF goes with it", "a\n\rb\r\nc\r\n", {"a", "b", "c"}},
      {"LF and CR LF mixed", "a\nb\r\n\nc", {"a", "b", "", "c"}},
      {"NUL bytes dropped", "a\0b\r\n\0c\r\n\"d\0e\"\r\n"s, {"ab", "c", "de"}},
      {"Ctrl-Z ends a field and the file",
       "a\r\nb\x1a"
       "c,d\r\n",
       {"a", "b"}},
      {"Ctrl-Z after the last line end", "a\r\n\x1a junk", {"a"}},
      {"Ctrl-Z inside quotes ends the file", "\"ab\x1a cd\"", {"ab"}},
      {"comma and line end kept in one line", "K1A, de  K1A\r\n", {"K1A", "de  K1A"}},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(fieldsOf(c.bytes), c.fields) << c.rule;
}

// Every file of the rules table written with LF line ends instead of CR LF reads the
// same, quoted line ends included (they read as CR LF).
TEST(FieldReader, LfLineEndsReadExactlyAsCrLf) {
  const std::vector<std::string> files = {
      "W1AW\r\nHiram\r\n",  "a\r\n\r\nb\r\n",   "a,\r\nb\r\n",    "\"a, b\r\n c\"\r\nnext\r\n",
      "\"ab\"  \r\nx\r\n",  "a b  \r\nc\t\r\n", "a\r\n\x1a junk", "\r\n\r\nW1AW\r\n",
      "  \t x\r\n\t y\r\n",
  };
  for (const std::string& crlf : files) {
    std::string lf;
    // Drops a CR only when an LF follows it, so "a\r\nb" becomes "a\nb" and a CR standing alone
    // would stay.
    for (std::size_t i = 0; i < crlf.size(); ++i)
      if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) lf += crlf[i];
    EXPECT_EQ(fieldsOf(lf), fieldsOf(crlf)) << testing::PrintToString(lf);
  }
}

TEST(FieldReader, ReadingWhenOnlyBlanksOrCtrlZRemainFailsWith62) {
  // These are string literals with the s suffix so that the NUL in the last one is part of the
  // input. Text behind a Ctrl-Z does not count as something left to read.
  const std::string cases[] = {""s, "   "s, "\x1a"s,
                               "  \x1a"
                               "abc"s,
                               " \t\0"s};
  for (const std::string& bytes : cases) {
    FieldReader file(bytes);
    try {
      file.next();
      // Reached only if next() returned a field; the throw that is wanted skips it.
      ADD_FAILURE() << "no failure for " << testing::PrintToString(bytes);
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, code::kPastEnd) << testing::PrintToString(bytes);
    }
  }
}

// The line end is consumed along with its field. After "b" the file is therefore at its end at
// once, with no empty field to come, and a further read fails.
TEST(FieldReader, IsAtEndAfterALastLineWithItsLineEnd) {
  FieldReader file("a\r\nb\r\n");
  EXPECT_EQ(file.next(), "a");
  EXPECT_FALSE(file.atEnd());
  EXPECT_EQ(file.next(), "b");
  EXPECT_TRUE(file.atEnd());
  EXPECT_THROW(file.next(), Failure);
}

}  // namespace
}  // namespace vok
