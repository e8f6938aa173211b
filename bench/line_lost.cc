// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the real station notices its serial device going away, at real speed, on
// pseudo-terminals behind a symbolic link (as in the end-to-end tests): wherever the
// station is when the line hangs up, the time from closing the line to "** Line lost"
// on the station's console, and whether it is back at the idle monitor once the device
// is there again.
//
// Usage: line_lost [binary]
//   binary   the vok232 to run (default: vok232 beside this program)
//
// What it prints (and asserts nothing): one line a place, with the time in
// milliseconds. The places run side by side, each on a station of its own: the idle
// monitor; logged in at the prompt; the six-second wait of a reply's key-up; a paced
// reply line; an upload; the page call on the speaker; the wait for the SysOp; a chat.
// The time includes this program's own reading of the console, a millisecond or so.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "options/option_parser.h"
#include "support/e2e.h"
#include "support/harness_io.h"

namespace {

using vok::test::besideThisProgram;
using vok::test::StationRun;
using WallClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kPromptEnd = "De W1AW VOK: Next?\r\r\x04\r";

struct Place {
  const char* what;
  // Brings a station logged in (or not) to the place; false when it does not get there.
  std::function<bool(StationRun&)> reach;
};

struct Result {
  bool reached = false;
  bool noticed = false;
  double ms = 0;
  bool back = false;  // at the idle monitor again after the replug
};

bool logOn(StationRun& st) {
  st.sendSerial("VOK1AW\r\n");
  return st.awaitSerial(kPromptEnd, seconds(90));
}

bool page(StationRun& st) {
  if (!logOn(st)) return false;
  st.sendSerial(".TALK\r\n");
  return st.awaitSerial("== Paging Hiram\r", seconds(60));
}

const Place kPlaces[] = {
    {"the idle monitor",
     [](StationRun& st) {
       st.drainFor(milliseconds(700));
       return true;
     }},
    {"logged in, at the prompt",
     [](StationRun& st) {
       if (!logOn(st)) return false;
       st.drainFor(milliseconds(700));
       return true;
     }},
    {"a reply's six-second key-up",
     [](StationRun& st) {
       if (!logOn(st)) return false;
       st.sendSerial(".HELP\r\n");
       if (!st.awaitSerial("x\r", seconds(10))) return false;
       st.drainFor(milliseconds(2500));
       return true;
     }},
    {"a paced reply line",
     [](StationRun& st) {
       if (!logOn(st)) return false;
       st.sendSerial(".HELP\r\n");
       if (!st.awaitSerial("::: De W1AW VOK :::\r\r\r", seconds(20))) return false;
       st.drainFor(milliseconds(400));
       return true;
     }},
    {"an upload",
     [](StationRun& st) {
       if (!logOn(st)) return false;
       st.sendSerial(".WRITE NOTE\r\nFirst line\r\n");
       st.drainFor(milliseconds(700));
       return true;
     }},
    {"the page call on the speaker",
     [](StationRun& st) {
       if (!page(st)) return false;
       st.drainFor(milliseconds(300));  // the call lasts about 2.8 s from here
       return st.console().find("Press <SPACE> To Chat...") == std::string::npos;
     }},
    {"the wait for the SysOp",
     [](StationRun& st) {
       if (!page(st)) return false;
       if (!st.awaitConsole("Press <SPACE> To Chat...", seconds(10))) return false;
       st.drainFor(milliseconds(700));
       return true;
     }},
    {"a chat",
     [](StationRun& st) {
       if (!page(st)) return false;
       if (!st.awaitConsole("Press <SPACE> To Chat...", seconds(10))) return false;
       st.typeKeys(" ");
       if (!st.awaitConsole("Type CTRL-A To End...")) return false;
       st.drainFor(milliseconds(700));
       return true;
     }},
};

Result measure(const Place& place, const std::string& binary) {
  Result r;
  StationRun st;
  st.useSerialLink();
  st.writeConfig();
  if (!st.start(binary, false) || !st.awaitConsole("Press Any Key...")) return r;
  st.typeKeys(" ");
  if (!st.awaitSerial("ECHO OFF\rEAS OFF\r") || !place.reach(st)) return r;
  r.reached = true;
  const auto unplugged = WallClock::now();
  st.unplugSerial();
  r.noticed = st.awaitConsole("** Line lost: serial device ", seconds(10));
  r.ms = std::chrono::duration<double, std::milli>(WallClock::now() - unplugged).count();
  if (r.noticed) {
    st.replugSerial();
    r.back = st.awaitConsole("** Line back: ", seconds(10)) &&
             st.awaitConsole("Waiting For Logon...") && st.awaitSerial("ECHO OFF\rEAS OFF\r");
  }
  st.typeKeys("\x05");
  st.awaitExit();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  vok::options::Parser parser;
  parser.operands([&binary](const std::string& given) {
    if (!binary.empty()) throw vok::options::OptionError("one binary only");
    binary = given;
  });
  vok::options::parseOrExit(parser, argc, argv, "line_lost",
                            "usage: line_lost [BINARY]\n"
                            "  BINARY    the station to measure (default: vok232 beside this)\n");
  if (binary.empty()) binary = besideThisProgram("vok232");
  // The station runs in its own directory, so a relative path would not find it.
  if (char* full = ::realpath(binary.c_str(), nullptr)) {
    binary = full;
    std::free(full);
  }
  std::printf("line_lost: %s at real speed, the line hung up at each place\n", binary.c_str());

  std::vector<Result> results(std::size(kPlaces));
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < std::size(kPlaces); ++i)
    runs.emplace_back([&, i] { results[i] = measure(kPlaces[i], binary); });
  for (std::thread& t : runs) t.join();

  std::printf("\n  %-32s %14s   %s\n", "where the station was", "noticed after", "back at idle");
  for (std::size_t i = 0; i < std::size(kPlaces); ++i) {
    const Result& r = results[i];
    if (!r.reached)
      std::printf("  %-32s %14s\n", kPlaces[i].what, "(not reached)");
    else if (!r.noticed)
      std::printf("  %-32s %14s\n", kPlaces[i].what, "not in 10 s");
    else
      std::printf("  %-32s %11.1f ms   %s\n", kPlaces[i].what, r.ms, r.back ? "yes" : "no");
  }
  return 0;
}
