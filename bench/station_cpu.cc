// What the station costs in CPU while it waits: the real binary on pseudo-terminals,
// at real speed, measured from /proc over three spans — the six-second wait after the
// transmit command of a logon, the idle monitor, and a login waiting at the prompt.
//
// Usage: station_cpu [seconds [binary]]
//   seconds  length of the idle and prompt spans (default 60); the key-up wait is always
//            the station's own six seconds; a prompt span beyond about 170 s meets
//            the login's time-out of 35000 passes
//   binary   the vok232 to run (default: vok232 beside this program)
//
// Prints figures and asserts nothing. CPU time is utime + stime from /proc/<pid>/stat
// (in clock ticks, so 10 ms steps on most systems) and, finer, the run time from
// /proc/<pid>/schedstat; wake-ups are the voluntary context switches from
// /proc/<pid>/status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/e2e.h"

namespace {

using vok::test::StationRun;
using WallClock = std::chrono::steady_clock;

struct Sample {
  WallClock::time_point wall;
  double cpuMs = -1;  // utime + stime
  double runMs = -1;  // schedstat run time
  long wakeUps = -1;  // voluntary context switches
};

double statCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double schedRunMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e6;
}

long voluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

Sample sample(pid_t pid) {
  return Sample{WallClock::now(), statCpuMs(pid), schedRunMs(pid), voluntarySwitches(pid)};
}

void print(const char* span, const Sample& a, const Sample& b) {
  const double wallMs = std::chrono::duration<double, std::milli>(b.wall - a.wall).count();
  const double cpu = b.cpuMs - a.cpuMs;
  const double run = b.runMs - a.runMs;
  std::printf(
      "%-28s wall %9.1f ms  cpu %7.1f ms (%6.3f %%)  run %8.2f ms (%6.3f %%)  wake-ups %6ld "
      "(%5.0f/s)\n",
      span, wallMs, cpu, 100.0 * cpu / wallMs, run, 100.0 * run / wallMs, b.wakeUps - a.wakeUps,
      1000.0 * static_cast<double>(b.wakeUps - a.wakeUps) / wallMs);
}

std::string besideThisProgram(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

int fail(const StationRun& st, const char* what) {
  std::fprintf(stderr, "station_cpu: %s\n%s", what, st.report().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string binary = argc > 2 ? argv[2] : besideThisProgram("vok232");
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: station_cpu [seconds [binary]]\n");
    return 2;
  }
  const std::chrono::milliseconds span{seconds * 1000};
  std::printf(
      "station_cpu: %s at real speed; idle and prompt spans of %d s, key-up wait 6 s; "
      "clock tick %ld Hz\n",
      binary.c_str(), seconds, sysconf(_SC_CLK_TCK));

  StationRun st;
  st.writeConfig();
  if (!st.start(binary, false)) return fail(st, "cannot start the station");
  if (!st.awaitConsole("Press Any Key...")) return fail(st, "no title screen");
  st.typeKeys(" ");
  if (!st.awaitSerial("ECHO OFF\rEAS OFF\r")) return fail(st, "no idle monitor");
  const pid_t pid = st.pid();

  Sample a = sample(pid);
  st.drainFor(span);
  Sample b = sample(pid);
  print("idle monitor", a, b);

  st.sendSerial("VOK1AW\r\n");
  if (!st.awaitSerial("x\r")) return fail(st, "no transmit command after the logon");
  a = sample(pid);
  if (!st.awaitSerial("\r")) return fail(st, "no header after the key-up wait");
  b = sample(pid);
  print("key-up wait after a logon", a, b);

  if (!st.awaitSerial("\x04\r", std::chrono::seconds(120))) return fail(st, "no end of the banner");
  a = sample(pid);
  st.drainFor(span);
  b = sample(pid);
  print("logged in at the prompt", a, b);

  st.signal(SIGTERM);
  if (!st.awaitExit()) return fail(st, "the station did not stop");
  return 0;
}
