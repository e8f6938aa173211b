// SPDX-License-Identifier: GPL-3.0-or-later
// The station directory as the web program reads it: by the station's own rules for
// vok232.cfg, vok232.conf and message names, and the files it serves from inside itself.
#include "web/station_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/harness_io.h"
#include "web/assets.h"

namespace vok::web {
namespace {

namespace fs = std::filesystem;

class StationDir : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::makeScratchDir("vok-webdir"); }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(StationDir, TheCallsignAndDeviceAreReadAsTheStationReadsThem) {
  const struct {
    const char* cfg;
    const char* callsign;
    const char* device;
  } cases[] = {
      {"W1AW\r\nHiram\r\n/dev/ttyUSB0\r\n1200\r\nN\r\n8\r\n1\r\n", "W1AW", "/dev/ttyUSB0"},
      {"\"W1AW\",\"Hiram, the SysOp\",2,1200,N,8,1", "W1AW", "/dev/ttyS1"},  // quoted fields
      {"K1ABC   \nSam\n\n300\nE\n7\n1\n", "K1ABC", "/dev/ttyS0"},  // LF ends, an empty port
      {"N0CALL\r\nSysOp\r\nCOM1\r\n1200\r\nN\r\n8\r\n1\r\n", "N0CALL", "COM1"},  // refused port
      {"W1AW\r\nHiram\r\n", "", ""},  // too few fields: the station would not start
  };
  for (const auto& c : cases) {
    write("vok232.cfg", c.cfg);
    const StationFacts facts = stationFacts(dir_);
    EXPECT_EQ(facts.callsign, c.callsign) << c.cfg;
    EXPECT_EQ(facts.device, c.device) << c.cfg;
  }
}

TEST_F(StationDir, TheLogIsWhereTheSettingsPutIt) {
  const struct {
    const char* conf;  // nullptr: no vok232.conf
    const char* setting;
    std::string path;
  } cases[] = {
      {nullptr, "", dir_ + "/vok232.log"},
      {"# a comment\n  log =  station.log  \npublish = x.sock\n", "", dir_ + "/station.log"},
      {"log = /var/log/vok232/w1aw.log\n", "", "/var/log/vok232/w1aw.log"},
      {"log =\n", "", ""},                                    // the station keeps no log
      {"log = a.log\nlog = b.log\n", "", dir_ + "/b.log"},    // the last one counts
      {"lgo = a.log\n", "", dir_ + "/vok232.log"},            // refused: the default
      {"log = a.log\n", "/tmp/given.log", "/tmp/given.log"},  // --log wins
  };
  for (const auto& c : cases) {
    fs::remove(dir_ + "/vok232.conf");
    if (c.conf != nullptr) write("vok232.conf", c.conf);
    EXPECT_EQ(logPath(dir_, c.setting), c.path) << (c.conf ? c.conf : "(none)");
  }
}

TEST_F(StationDir, MessagesAreTheRegularFilesWithLegalNames) {
  for (const char* name : {"HELP", "note1", "ABCDEFGH", "ABCDEFGHI", "vok232.log", "A-B", "x.y"})
    write(name, "text");
  fs::create_directory(dir_ + "/SUBDIR");
  fs::create_symlink(dir_ + "/HELP", dir_ + "/LINK");
  std::string names;
  for (const MessageInfo& m : listMessages(dir_)) names += m.name + " ";
  EXPECT_EQ(names, "ABCDEFGH HELP note1 ");
}

TEST(StaticFiles, TheBuiltInFilesAreTheSourceFiles) {
  for (const char* name : {"app.js", "style.css"}) {
    std::ifstream in(std::string(VOK_SOURCE_DIR) + "/tools/web/static/" + name, std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    const StaticFile served = staticFile(name);
    ASSERT_NE(served.contentType, nullptr) << name;
    EXPECT_FALSE(source.empty()) << name;
    EXPECT_EQ(served.bytes, source) << name;
  }
  EXPECT_EQ(std::string(staticFile("style.css").contentType), "text/css; charset=utf-8");
  EXPECT_EQ(staticFile("nothing.js").contentType, nullptr);
}

}  // namespace
}  // namespace vok::web
