// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of src/, lib/ and tools/ depend downward only: each folder has a layer, and
// a file may include from its own folder and from folders of lower layers, never from its
// own layer or above. lib/ stands below src/ but for base/, the one part of src/ that
// lib/ may use; each program of tools/ stands on both, beside the station's entry (app/)
// and the other programs. The graph of includes between folders is read from the
// #include lines of the tree itself, so a new upward edge or a cycle fails here, as does
// a folder with no layer.
#include <gtest/gtest.h>

#include <algorithm>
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

// The layers of src/, lowest first; docs/architecture.md says what each holds.
const std::map<std::string, int> kSrcLayers = {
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

// The layers of lib/, lowest first.
const std::map<std::string, int> kLibLayers = {
    {"options", 0},    {"terminal", 0}, {"client", 0},  // options, terminals, the control client
    {"controller", 1},                                  // the controller's core, pty, runner
    {"rtty", 2},                                        // the RTTY modem
};

// folder -> the folders it includes from (itself left out).
using Graph = std::map<std::string, std::set<std::string>>;

// The include graph of the folders under `root`. An include that names a folder of the
// including folder's own (tools/web/pages as "pages/...") is its own.
Graph readGraph(const fs::path& root) {
  const std::regex include(R"re(^\s*#\s*include\s*"([^/"]+)/[^"]+")re");
  Graph graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cc") continue;
    const std::string folder = fs::relative(entry.path(), root).begin()->string();
    graph[folder];
    std::ifstream in(entry.path());
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, include) && m[1] != folder &&
          !fs::is_directory(root / folder / m[1].str()))
        graph[folder].insert(m[1]);
  }
  return graph;
}

// The three trees as one graph and one table of layers: base/ lowest, then lib/'s
// layers, then the rest of src/'s; every program of tools/ on the layer of app/. A
// folder name that two trees share is returned in `shared`.
struct Tree {
  Graph graph;
  std::map<std::string, int> layers;
  std::vector<std::string> shared;
};

Tree combine(const Graph& src, const Graph& lib, const Graph& tools) {
  Tree tree;
  int libTop = 0;
  for (const auto& [name, layer] : kLibLayers) libTop = std::max(libTop, layer);
  for (const auto& [name, layer] : kSrcLayers)
    tree.layers[name] = name == "base" ? 0 : libTop + 1 + layer;
  for (const auto& [name, layer] : kLibLayers) tree.layers[name] = 1 + layer;
  for (const auto& [name, includes] : tools) tree.layers[name] = tree.layers["app"];
  for (const Graph* g : {&src, &lib, &tools})
    for (const auto& [name, includes] : *g) {
      if (tree.graph.count(name)) tree.shared.push_back(name);
      tree.graph[name].insert(includes.begin(), includes.end());
    }
  return tree;
}

Tree readTree(const fs::path& top) {
  return combine(readGraph(top / "src"), readGraph(top / "lib"), readGraph(top / "tools"));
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
  const Tree tree = readTree(fs::path(VOK_SOURCE_DIR));
  const Graph& graph = tree.graph;
  ASSERT_TRUE(graph.count("base") && graph.count("loop")) << "src/ not found";
  ASSERT_TRUE(graph.count("controller") && graph.count("standin")) << "lib/ or tools/ not found";
  EXPECT_EQ(joined(tree.shared), "") << "a folder name of two trees";
  EXPECT_EQ(joined(notDownward(graph, tree.layers)), "");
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

// The rules between the trees, on small graphs named as the real folders are.
TEST(Layers, TreesMeetOnlyWhereTheyMay) {
  struct Case {
    const char* what;
    Graph src, lib, tools;
    const char* faults;
  };
  const Graph station = {{"base", {}}, {"platform", {"base", "terminal"}}, {"app", {"platform"}}};
  const Case cases[] = {
      {"the tree as it should be",
       station,
       {{"terminal", {"base"}}, {"controller", {"terminal"}}, {"rtty", {"controller"}}},
       {{"standin", {"rtty", "platform"}}},
       ""},
      {"lib uses src beyond base",
       station,
       {{"terminal", {"platform"}}},
       {},
       "terminal -> platform\n"},
      {"lib climbs within lib",
       station,
       {{"terminal", {}}, {"controller", {"rtty"}}, {"rtty", {}}},
       {},
       "controller -> rtty\n"},
      {"base uses lib", {{"base", {"terminal"}}}, {{"terminal", {}}}, {}, "base -> terminal\n"},
      {"a program uses the station's entry",
       station,
       {},
       {{"standin", {"app"}}},
       "standin -> app\n"},
      {"a program uses another",
       station,
       {},
       {{"standin", {"web"}}, {"web", {}}},
       "standin -> web\n"},
      {"src uses a program", {{"base", {}}, {"app", {"web"}}}, {}, {{"web", {}}}, "app -> web\n"},
      {"a folder of lib with no layer", station, {{"ghost", {}}}, {}, "ghost has no layer\n"},
  };
  for (const Case& c : cases) {
    const Tree tree = combine(c.src, c.lib, c.tools);
    EXPECT_EQ(joined(notDownward(tree.graph, tree.layers)), c.faults) << c.what;
  }
  const Tree twice = combine({{"base", {}}, {"rtty", {}}}, {{"rtty", {}}}, {});
  EXPECT_EQ(joined(twice.shared), "rtty\n");
}

}  // namespace
}  // namespace vok::test
