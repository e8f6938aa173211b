// SPDX-License-Identifier: GPL-3.0-or-later
// Every case of a parameterised test has a name that says what it is and is the same on
// every run: its parameter printed by a printer of its own (not as the bytes of an
// object, which differ from run to run, so that `ctest -R` with a name from a failure
// finds nothing) and a name generator's suffix (not the case's number).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vok::test {
namespace {

// What is wrong with the name of a parameterised case, or "" when nothing is.
std::string nameFault(const std::string& name, const std::string& param) {
  if (param.find("-byte object <") != std::string::npos) return "its parameter prints as bytes";
  const std::string suffix = name.substr(name.rfind('/') + 1);
  if (std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "it is named by its number";
  return "";
}

TEST(TestNames, FaultsOfAParameterisedCasesNameAreFound) {
  struct Case {
    const char* name;
    const char* param;
    const char* fault;
  };
  const Case cases[] = {
      {"Signals/StopMidReply.Ends/SIGTERM", "15", ""},
      {"E2eDisk/LongLine.Is/Stored", "HUGE", ""},
      {"Signals/StopMidReply.Ends/0", "15", "it is named by its number"},
      {"E2eDisk/LongLine.Is/Stored", "16-byte object <90-5E EB-83>",
       "its parameter prints as bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(nameFault(c.name, c.param), c.fault) << c.name;
}

TEST(TestNames, EveryParameterisedCaseIsNamedByWhatItIs) {
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  std::string faults;
  int parameterised = 0;
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.value_param() == nullptr) continue;
      ++parameterised;
      const std::string name = std::string(suite.name()) + "." + test.name();
      const std::string fault = nameFault(name, test.value_param());
      if (!fault.empty()) faults += name + ": " + fault + "\n";
    }
  }
  ASSERT_GT(parameterised, 0) << "no parameterised test was seen";
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace vok::test
