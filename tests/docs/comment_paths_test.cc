// SPDX-License-Identifier: GPL-3.0-or-later
// Every path a comment of the C++ tree names is there, so a reader sent to
// "link/controller.h" finds it. A path is a word of a comment that ends in the name of a
// source or document file (.h, .cc, .md, .cmake, .css, .js, .html, .sh, .py), or a
// folder of the tree written from the top with its slash (src/platform/posix/). It may be
// written from the top of the tree, from src/, lib/, tools/ or tests/ (as the includes
// are), from the file's own folder, or from its program's folder (tools/web/ for
// pages/...). A file's name alone is the name of some file of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vok::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VOK_SOURCE_DIR;

// The folders of the tree whose C++ files are read, and where a name alone may be.
const char* const kCodeTrees[] = {"src", "lib", "tools", "tests", "bench", "fuzz", "soak"};
const char* const kAllTrees[] = {"src",  "lib",  "tools", "tests",   "bench", "fuzz",
                                 "soak", "docs", "man",   "scripts", "cmake", "dist"};

// The comment of a line of C++: what follows the first // that stands outside a string.
std::string commentOf(const std::string& line) {
  bool inString = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const char c = line[i];
    if (inString && c == '\\') {
      ++i;
    } else if (c == '"') {
      inString = !inString;
    } else if (!inString && c == '/' && line[i + 1] == '/') {
      return line.substr(i + 2);
    }
  }
  return {};
}

// The paths a comment names, in order.
std::vector<std::string> pathsIn(const std::string& comment) {
  static const std::regex file(
      R"re((^|[^\w./~$-])((?:[\w.-]+/)*[\w-]+\.(?:h|cc|md|cmake|css|js|html|sh|py))(?![\w/]))re");
  static const std::regex folder(
      R"re((^|[^\w./~$-])((?:src|lib|tools|tests|docs|man|bench|scripts|fuzz|soak|cmake|dist)/(?:[\w.-]+/)*)(?![\w.-]))re");
  std::vector<std::string> paths;
  for (const std::regex* r : {&file, &folder})
    for (auto it = std::sregex_iterator(comment.begin(), comment.end(), *r);
         it != std::sregex_iterator(); ++it)
      paths.push_back((*it)[2]);
  return paths;
}

std::set<std::string> fileNamesOfTheTree() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSource))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  for (const char* tree : kAllTrees)
    for (const auto& entry : fs::recursive_directory_iterator(kSource / tree))
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

// Whether `path`, named in `file`, is there.
bool exists(const std::string& path, const fs::path& file, const std::set<std::string>& names) {
  if (path.find('/') == std::string::npos) return names.count(path) > 0;
  const fs::path relative = fs::relative(file, kSource);
  auto part = relative.begin();
  const fs::path tree = kSource / *part;
  const fs::path program = tree / *++part;
  for (const fs::path& from : {kSource, kSource / "src", kSource / "lib", kSource / "tools",
                               kSource / "tests", file.parent_path(), program})
    if (fs::exists(from / path)) return true;
  return false;
}

TEST(CommentPaths, AreFoundInAComment) {
  struct Case {
    const char* line;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"int x;  // see link/controller.h and the loop (loop/station_loop.cc).",
       {"link/controller.h", "loop/station_loop.cc"}},
      {"// glyphs.h, `docs/architecture.md`, CMakeLists and cmake/embed.cmake",
       {"glyphs.h", "docs/architecture.md", "cmake/embed.cmake"}},
      {"// the folders src/platform/posix/ and tests/support/ hold them",
       {"src/platform/posix/", "tests/support/"}},
      {"// nothing here: /dev/ttyUSB0, vok232.cfg, 1193180/65536, CR/LF, http://HOST:PORT/", {}},
      {"// and none in ~/station/notes.md or $HOME/x.h either", {}},
      {"const char* url = \"http://localhost/x.h\";  // the page", {}},
      {"f(\"a\\\"b // c.h\");  // d.h", {"d.h"}},
      {"no comment at all: a.h", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pathsIn(commentOf(c.line)), c.paths) << c.line;
}

TEST(CommentPaths, EveryPathNamedInACommentExists) {
  const std::set<std::string> names = fileNamesOfTheTree();
  std::string missing;
  std::size_t named = 0;
  for (const char* tree : kCodeTrees)
    for (const auto& entry : fs::recursive_directory_iterator(kSource / tree)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        for (const std::string& path : pathsIn(commentOf(line))) {
          ++named;
          if (!exists(path, entry.path(), names))
            missing += fs::relative(entry.path(), kSource).string() + ":" + std::to_string(number) +
                       ": " + path + "\n";
        }
      }
    }
  ASSERT_GT(named, 0u) << "no comment names a path: the tree was not found";
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace vok::test
