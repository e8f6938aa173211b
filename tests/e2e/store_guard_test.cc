// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's messages against what a caller must not reach: a symbolic link left
// in the station directory (to a file outside it, to the station's own configuration)
// and a protected message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/e2e_session.h"

namespace vok::test {
namespace {

TEST(E2eStoreGuard, NoCommandFollowsALinkAndHelpStaysAsItIs) {
  StationRun st;
  st.writeConfig();
  const std::string cfg = st.readFile("vok232.cfg").value_or("");
  const std::string outside = st.dir() + ".outside";
  { std::ofstream(outside) << "not for the air"; }
  ASSERT_EQ(::symlink(outside.c_str(), (st.dir() + "/OUT").c_str()), 0);
  ASSERT_EQ(::symlink("vok232.cfg", (st.dir() + "/CFG").c_str()), 0);
  st.writeFile("HELP", "Read me\r\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  const auto command = [&](const std::string& lines) {
    const std::size_t from = st.serialCursor();
    st.sendSerial(lines);
    EXPECT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
    return withoutFlow(st.serialUpToCursor(from));
  };
  EXPECT_EQ(command(".READ OUT\r\n"), kKeyUp + kKeyUp + "== OUT was not found on disk\r" + kPrompt);
  EXPECT_EQ(command(".WRITE CFG\r\n"), kKeyUp + "== CFG was not found on disk\r" + kPrompt);
  EXPECT_EQ(command(".DELETE cfg\r\n"), kKeyUp + "== cfg was not found on disk\r" + kPrompt);
  const std::string listing = command(".DIR\r\n");
  EXPECT_EQ(listing.find("OUT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("CFG"), std::string::npos) << listing;
  EXPECT_NE(listing.find("HELP"), std::string::npos) << listing;
  EXPECT_EQ(command(".DELETE HELP\r\n"),
            kKeyUp + "== HELP is protected: it cannot be deleted\r" + kPrompt);
  EXPECT_EQ(command(".WRITE help\r\nvandal\r\n.END\r\n"),
            kKeyUp +
                "== Your message/file was not saved to disk\r"
                "== help is protected: it cannot be written\r" +
                kPrompt);
  EXPECT_EQ(command(".READ HELP\r\n"), kKeyUp + "Read me\r\n" + kPrompt);

  EXPECT_EQ(st.readFile("vok232.cfg"), cfg);
  EXPECT_EQ(st.readFile("HELP"), "Read me\r\n");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not for the air");
  ::unlink(outside.c_str());
  const std::string log = st.readFile("vok232.log").value_or("");
  EXPECT_NE(log.find("Z refused: delete HELP, a protected message\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Z refused: write help, a protected message\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace vok::test
