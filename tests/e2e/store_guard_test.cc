// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's messages against what a caller must not reach: links left in the
// station directory (symbolic and hard, to a file outside it, to the station's own
// configuration), a FIFO and a directory named like messages, and a protected message.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  ASSERT_EQ(::link(outside.c_str(), (st.dir() + "/HARD").c_str()), 0);
  ASSERT_EQ(::mkfifo((st.dir() + "/FIFO1").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((st.dir() + "/DIR1").c_str(), 0755), 0);
  st.writeFile("HELP", "Read me\r\n");
  st.writeFile("VICTIM", "Keep me\r\n");
  ASSERT_NO_FATAL_FAILURE(startToIdle(st));
  ASSERT_NO_FATAL_FAILURE(logOn(st));

  const auto command = [&](const std::string& lines) {
    const std::size_t from = st.serialCursor();
    st.sendSerial(lines);
    EXPECT_TRUE(st.awaitSerial("Next?\r" + kKeyDown, kReplyTimeout)) << st.report();
    return withoutFlow(st.serialUpToCursor(from));
  };
  // None of them is a message: not read, not written (the upload's text is read to its
  // end line and dropped, never run as commands), not deleted.
  for (const std::string name : {"OUT", "CFG", "HARD", "FIFO1", "DIR1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(command(".READ " + name + "\r\n"),
              kKeyUp + "== " + name + " was not found on disk\r" + kPrompt);
    EXPECT_EQ(command(".WRITE " + name + "\r\nfirst line\r\n.DELETE VICTIM\r\n.RYS\r\n.END\r\n"),
              kKeyUp + "== Your message/file was not saved to disk\r== " + name +
                  " cannot be written: it is not a message file\r" + kPrompt);
    EXPECT_EQ(command(".DELETE " + name + "\r\n"),
              kKeyUp + "== " + name + " was not found on disk\r" + kPrompt);
  }
  const std::string listing = command(".DIR\r\n");
  for (const char* name : {"OUT", "CFG", "HARD", "FIFO1", "DIR1"})
    EXPECT_EQ(listing.find(name), std::string::npos) << name << " in " << listing;
  EXPECT_NE(listing.find("HELP"), std::string::npos) << listing;
  EXPECT_NE(listing.find("VICTIM"), std::string::npos) << listing;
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
  EXPECT_EQ(st.readFile("VICTIM"), "Keep me\r\n");
  struct stat fifo {};
  EXPECT_TRUE(::lstat((st.dir() + "/FIFO1").c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not for the air");
  ::unlink(outside.c_str());
  const std::string log = st.readFile("vok232.log").value_or("");
  EXPECT_NE(log.find("Z refused: delete HELP, a protected message\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Z refused: write help, a protected message\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Z refused: write FIFO1, not a message file\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace vok::test
