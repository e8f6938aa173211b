// SPDX-License-Identifier: GPL-3.0-or-later
// The modem against an independent one: minimodem (a general-purpose FSK modem tool)
// reads the WAV the remote terminal sends, and the terminal reads the WAV minimodem
// sends, at the rates and sample rates a station uses. Skipped when minimodem is not
// installed (scripts/install-deps installs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/harness_io.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line; true when it exited with 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(Minimodem, ReadsWhatTheTerminalSendsAndSendsWhatItReads) {
  if (!run("command -v minimodem >/dev/null 2>&1")) {
    GTEST_SKIP() << "minimodem is not installed (scripts/install-deps installs it)";
  }
  // Letters, figures (the US set) and punctuation, across both shifts and spaces.
  const std::string text = "CQ DE VOK232 RST 599, 73!\n(14.080) -?:$&#'\"./; 0123456789 END\n";
  struct Case {
    int rate;
    const char* baud;
  };
  const Case cases[] = {{8000, "45.45"}, {48000, "45.45"}, {8000, "50"}, {48000, "75"}};
  const std::string dir = makeScratchDir("vok-minimodem");
  const std::string textPath = dir + "/text.txt";
  std::ofstream(textPath) << text;
  for (const Case& c : cases) {
    const std::string rate = std::to_string(c.rate);
    SCOPED_TRACE(rate + " Hz, " + c.baud + " baud");
    const std::string modem =
        " --baudot --stopbits 1.5 -M 2125 -S 2295 -R " + rate + " -f ";  // mark the lower tone
    const std::string ours = " --sample-rate " + rate + " --baud " + c.baud;

    // Ours to minimodem: each line goes out with CR LF.
    const std::string sent = dir + "/sent.wav", read = dir + "/read.txt";
    ASSERT_TRUE(run(std::string(VOK_RTTYTERM) + ours + " --wav-out " + quoted(sent) +
                    " --seconds 60 < " + quoted(textPath)));
    ASSERT_TRUE(run(std::string("minimodem --rx -q ") + c.baud + modem + quoted(sent) + " > " +
                    quoted(read) + " 2>/dev/null"));
    std::string expected;
    for (char ch : text) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(readAll(read), expected);

    // Minimodem to ours: its signal starts on the first sample and ends on the last.
    const std::string theirs = dir + "/theirs.wav", heard = dir + "/heard.txt";
    ASSERT_TRUE(run(std::string("minimodem --tx -q ") + c.baud + modem + quoted(theirs) + " < " +
                    quoted(textPath)));
    ASSERT_TRUE(run(std::string(VOK_RTTYTERM) + ours + " --wav-in " + quoted(theirs) +
                    " < /dev/null > " + quoted(heard)));
    EXPECT_EQ(readAll(heard), text);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vok::test
