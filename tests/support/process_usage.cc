// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/process_usage.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace vok::test {

Usage usageOf(pid_t pid) {
  Usage u{std::chrono::steady_clock::now(), 0, 0};
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return u;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + e->d_name;
    std::ifstream sched(task + "/schedstat");
    unsigned long long ns = 0;
    // The first field is the time run in nanoseconds, so 2500000 adds 2.5 ms. A thread that ends
    // during the walk has no file to read and adds nothing.
    if (sched >> ns) u.runMs += static_cast<double>(ns) / 1e6;
    std::ifstream status(task + "/status");
    // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line, which contains the
    // same words; 24 is the length of the label.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeUps += std::stol(line.substr(24));
  }
  ::closedir(dir);
  return u;
}

}  // namespace vok::test
