// SPDX-License-Identifier: GPL-3.0-or-later
// The documents name only what exists: every --option in the README, docs/ and the man
// pages is an option of one of the programs (as their --help says), of one of the
// scripts, or of the few system tools the guides use; every setting written as a
// `key = value` line is one the station's settings table has; every script, program and
// man page named is there; every link goes to a file of the tree. And each program's man
// page names every option its --help lists, as the reference should. And the README
// keeps its two commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VOK_SOURCE_DIR;
const fs::path kBuild = VOK_BUILD_DIR;
const std::vector<std::string> kPrograms = {
    "vok232",          "vok232-init",      "vok232-standin", "vok232-soundctl",
    "vok232-rttyterm", "vok232-audiolink", "vok232-web",     "vok232ctl"};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string output(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A man page's text as it reads: the escapes of dashes and fonts taken out.
std::string manText(const fs::path& p) {
  std::string t = readAll(p);
  t = std::regex_replace(t, std::regex(R"(\\-)"), "-");
  t = std::regex_replace(t, std::regex(R"(\\f[BIRP])"), "");
  return t;
}

struct Document {
  std::string name;  // relative to the source tree
  std::string text;
};

std::vector<Document> documents() {
  std::vector<Document> docs = {
      {"README.md", readAll(kSource / "README.md")},
      {"tools/standin/README.md", readAll(kSource / "tools/standin/README.md")}};
  for (const auto& e : fs::directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md")
      docs.push_back({"docs/" + e.path().filename().string(), readAll(e.path())});
  for (const auto& e : fs::directory_iterator(kSource / "man"))
    docs.push_back({"man/" + e.path().filename().string(), manText(e.path())});
  return docs;
}

std::set<std::string> matches(const std::string& text, const std::regex& re, int group = 0) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[group].str());
  return found;
}

const std::regex kLongOption(R"((?:^|[^-\w])(--[a-z][a-z0-9-]*[a-z0-9]))");

std::set<std::string> helpOptions(const std::string& program) {
  return matches(output("'" + (kBuild / program).string() + "' --help"), kLongOption, 1);
}

TEST(Docs, EveryOptionNamedIsAnOptionOfAProgramAScriptOrAToolUsed) {
  std::set<std::string> known;
  for (const std::string& p : kPrograms) {
    const std::set<std::string> options = helpOptions(p);
    ASSERT_FALSE(options.empty()) << p << " --help lists no option";
    known.insert(options.begin(), options.end());
  }
  // The RTTY benchmark's, which the benchmarks' guide names.
  const std::set<std::string> bench = helpOptions("rtty_cer");
  known.insert(bench.begin(), bench.end());
  // The scripts' own options, as their code tests them.
  for (const auto& e : fs::directory_iterator(kSource / "scripts")) {
    const std::set<std::string> s = matches(readAll(e.path()), kLongOption, 1);
    known.insert(s.begin(), s.end());
  }
  // The system tools' options the guides use: cmake --build/--install/--prefix,
  // systemctl enable --now.
  known.insert({"--build", "--install", "--prefix", "--now"});

  std::vector<std::string> unknown;
  for (const Document& d : documents())
    for (const std::string& o : matches(d.text, kLongOption, 1))
      if (!known.count(o)) unknown.push_back(d.name + ": " + o);
  EXPECT_TRUE(unknown.empty()) << testing::PrintToString(unknown);
}

TEST(Docs, EverySettingWrittenAsALineIsASettingOfTheStation) {
  // `key = value` lines: in the guides' examples, the man pages and the example
  // vok232.conf, commented out or not.
  const std::regex line(R"((?:^|\n)[ \t]*#?([a-z][a-z-]*) = )");
  std::vector<Document> docs = documents();
  docs.push_back({"dist/example/vok232.conf", readAll(kSource / "dist/example/vok232.conf")});
  std::vector<std::string> unknown;
  std::size_t named = 0;
  for (const Document& d : docs)
    for (const std::string& key : matches(d.text, line, 1)) {
      ++named;
      if (findSetting(key) == nullptr) unknown.push_back(d.name + ": " + key);
    }
  EXPECT_GT(named, 0u);
  EXPECT_TRUE(unknown.empty()) << testing::PrintToString(unknown);
  // And the reference has them all.
  const std::string man = manText(kSource / "man/vok232.1");
  for (const Setting& s : settingsTable())
    EXPECT_NE(man.find(std::string("--") + s.key), std::string::npos) << s.key;
}

TEST(Docs, EveryScriptProgramManPageAndLinkNamedIsThere) {
  std::vector<std::string> missing;
  const std::set<std::string> programs(kPrograms.begin(), kPrograms.end());
  for (const Document& d : documents()) {
    for (const std::string& s : matches(d.text, std::regex(R"(scripts/[a-z][a-z-]*)")))
      if (!fs::exists(kSource / s)) missing.push_back(d.name + ": " + s);
    for (const std::string& b : matches(d.text, std::regex(R"(build/([a-z_][a-z0-9_-]*))"), 1))
      if (!fs::exists(kBuild / b)) missing.push_back(d.name + ": build/" + b);
    // Programs by name; the console script and the units' instance names aside.
    for (const std::string& p :
         matches(d.text, std::regex(R"((?:^|[^\w/.-])(vok232-[a-z]+)(?![\w@.-]))"), 1))
      if (!programs.count(p) && p != "vok232-console") missing.push_back(d.name + ": " + p);
    for (const std::string& m : matches(d.text, std::regex(R"((vok232[a-z-]*)\(1\))"), 1))
      if (!fs::exists(kSource / "man" / (m + ".1"))) missing.push_back(d.name + ": " + m + "(1)");
    // Markdown links to files of the tree (an anchor after '#' aside).
    const fs::path base = fs::path(d.name).parent_path();
    for (const std::string& l : matches(d.text, std::regex(R"(\]\(([^)#:]+)(#[^)]*)?\))"), 1))
      if (!fs::exists(kSource / base / l)) missing.push_back(d.name + ": link " + l);
  }
  for (const std::string& p : kPrograms)
    if (!fs::exists(kSource / "man" / (p + ".1"))) missing.push_back("no man page for " + p);
  EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
}

TEST(Docs, EachManPageNamesEveryOptionOfItsProgram) {
  for (const std::string& p : kPrograms) {
    const std::string man = manText(kSource / "man" / (p + ".1"));
    for (const std::string& o : helpOptions(p))
      EXPECT_NE(man.find(o), std::string::npos) << p << "(1) does not name " << o;
  }
}

TEST(Docs, TheReadmeGivesItsTwoCommands) {
  const std::string readme = readAll(kSource / "README.md");
  EXPECT_NE(readme.find("    scripts/run-station\n"), std::string::npos);
  EXPECT_NE(readme.find("    scripts/test\n"), std::string::npos);
}

}  // namespace
}  // namespace vok::test
