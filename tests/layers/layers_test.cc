// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of src/ depend downward only: each folder has a layer, and a file may
// include from its own folder and from folders of lower layers, never from its own layer
// or above. The graph of includes between folders is read from the #include lines of the
// tree itself, so a new upward edge or a cycle fails here, as does a folder with no layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vok::test {
namespace {

namespace fs = std::filesystem;

// The layers, lowest first; docs/architecture.md says what each holds.
const std::map<std::string, int> kLayers = {
    {"options", 0},                                   // lib/options: the option parser
    {"base", 0},                                      // failures, locations, characters
    {"platform", 1}, {"fields", 1},                   // devices; the field reader
    {"config", 2},                                    // settings, options, vok232.cfg
    {"control", 2},                                   // the SysOp's requests from afar
    {"state", 3},                                     // the state record and the session log
    {"link", 4},                                      // the controller, the keys, tick waits
    {"publish", 4},                                   // the feed of screen, state and log
    {"station", 5},                                   // the running station and its one wait
    {"startup", 6},  {"idle", 6},   {"messages", 6},  // the states
    {"session", 7},                                   // a login: commands, page and chat
    {"errors", 8},                                    // the trap, which turns to any state
    {"loop", 9},                                      // the station loop
    {"app", 10},                                      // the entry on the real devices
};

// folder -> the folders it includes from (itself left out).
using Graph = std::map<std::string, std::set<std::string>>;

Graph readGraph(const fs::path& src) {
  const std::regex include(R"re(^\s*#\s*include\s*"([^/"]+)/[^"]+")re");
  Graph graph;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cc") continue;
    const std::string folder = fs::relative(entry.path(), src).begin()->string();
    graph[folder];
    std::ifstream in(entry.path());
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, include) && m[1] != folder) graph[folder].insert(m[1]);
  }
  return graph;
}

// Each edge that does not go to a lower layer, and each folder without one, as text.
std::vector<std::string> notDownward(const Graph& graph, const std::map<std::string, int>& layers) {
  std::vector<std::string> faults;
  auto layerOf = [&](const std::string& f) -> std::optional<int> {
    const auto it = layers.find(f);
    if (it == layers.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& [from, targets] : graph) {
    const auto fromLayer = layerOf(from);
    if (!fromLayer) faults.push_back(from + " has no layer");
    for (const std::string& to : targets) {
      const auto toLayer = layerOf(to);
      if (!toLayer) {
        if (!graph.count(to)) faults.push_back(from + " -> " + to + ", which is no folder");
        continue;
      }
      if (fromLayer && *toLayer >= *fromLayer) faults.push_back(from + " -> " + to);
    }
  }
  return faults;
}

// A cycle of folders as "a -> b -> a", or nothing when the graph has none.
std::optional<std::string> findCycle(const Graph& graph) {
  enum class Mark { New, Open, Done };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::optional<std::string> cycle;
  auto visit = [&](auto&& self, const std::string& f) -> void {
    mark[f] = Mark::Open;
    path.push_back(f);
    const auto it = graph.find(f);
    if (it != graph.end()) {
      for (const std::string& to : it->second) {
        if (cycle) return;
        if (mark[to] == Mark::Open) {
          std::string text;
          bool on = false;
          for (const std::string& p : path) {
            on = on || p == to;
            if (on) text += p + " -> ";
          }
          cycle = text + to;
          return;
        }
        if (mark[to] == Mark::New) self(self, to);
      }
    }
    path.pop_back();
    mark[f] = Mark::Done;
  };
  for (const auto& entry : graph)
    if (!cycle && mark[entry.first] == Mark::New) visit(visit, entry.first);
  return cycle;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(Layers, SourceFoldersDependDownwardOnlyAndWithoutCycles) {
  const Graph graph = readGraph(fs::path(VOK_SOURCE_DIR) / "src");
  ASSERT_TRUE(graph.count("base") && graph.count("loop")) << "src/ not found";
  EXPECT_EQ(joined(notDownward(graph, kLayers)), "");
  EXPECT_EQ(findCycle(graph), std::nullopt);
}

// Every byte to the serial line goes through the controller (link/controller.h): no
// file of src/ but the controller and the serial line's own platform layer writes it.
TEST(Layers, OnlyTheControllerWritesToTheSerialLine) {
  const fs::path src = fs::path(VOK_SOURCE_DIR) / "src";
  std::vector<std::string> writers;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), src).string();
    if (name.rfind("platform/", 0) == 0 || name.rfind("link/controller.", 0) == 0) continue;
    ++files;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.find("writeByte") != std::string::npos)
        writers.push_back(name + ":" + std::to_string(number) + ": " + line);
    }
  }
  ASSERT_GT(files, 0u) << "src/ not found";
  EXPECT_EQ(joined(writers), "");
}

TEST(Layers, CheckFindsUpwardEdgesSameLayerEdgesCyclesAndUnplacedFolders) {
  const std::map<std::string, int> layers = {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 2}};
  struct Case {
    const char* what;
    Graph graph;
    const char* faults;
    std::optional<std::string> cycle;
  };
  const Case cases[] = {
      {"downward only", {{"d", {"b", "a"}}, {"b", {"a"}}, {"a", {}}}, "", std::nullopt},
      {"upward edge", {{"a", {"b"}}, {"b", {}}}, "a -> b\n", std::nullopt},
      {"edge within a layer", {{"b", {"c"}}, {"c", {}}}, "b -> c\n", std::nullopt},
      {"cycle", {{"b", {"d"}}, {"d", {"b"}}}, "b -> d\n", "b -> d -> b"},
      {"folder with no layer", {{"e", {"a"}}, {"a", {}}}, "e has no layer\n", std::nullopt},
      {"include from no folder", {{"d", {"x"}}}, "d -> x, which is no folder\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(notDownward(c.graph, layers)), c.faults) << c.what;
    EXPECT_EQ(findCycle(c.graph), c.cycle) << c.what;
  }
}

}  // namespace
}  // namespace vok::test
