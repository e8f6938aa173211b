// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors/error_trap.h"

#include <optional>
#include <string>

#include "config/command_line.h"
#include "link/controller.h"
#include "messages/upload.h"
#include "session/dispatcher.h"
#include "state/session_log.h"

namespace vok {

namespace {

// A number as the report writes it: one leading blank, no leading zeros. Appended, not
// `" " + std::to_string(n)`: g++ 12 at -O2 warns falsely (-Wrestrict) about that form.
std::string number(int n) {
  std::string text(1, ' ');
  text += std::to_string(n);
  return text;
}

StateId endProgram(Station& st, int status, const std::string& reason) {
  st.exitStatus = status;
  st.endReason = reason;
  return StateId::End;
}

StateId fatal(Station& st, const std::string& why, int status = kExitFailure) {
  st.dev.screen.printLine("");
  st.dev.screen.printLine("VOK232 stopped: " + why);
  return endProgram(st, status, "VOK232 stopped: " + why);
}

// vok232.cfg read and checked, but refused, or there but no file to read (a FIFO, a
// directory, too large): settings to mend, which starting again as it is will not do.
bool refusedConfig(Activity activity, Location where, int failureCode) {
  return activity == Activity::StartingUp &&
         (where == Location::ConfigRead || where == Location::SerialSettings ||
          (where == Location::ConfigOpen && failureCode == code::kPathAccess));
}

std::string describe(const Failure& f, Location where) {
  if (!f.detail.empty()) return f.detail;
  return "failure" + number(f.code) + " at step" + number(locationNumber(where));
}

// The line went away: the session in progress ends with what it completed (an upload
// keeps the lines it stored, on the disk), the line is closed, and the station waits for
// the device to come back.
StateId lineLost(Station& st, const Failure& f) {
  SessionState& s = st.s;
  st.step = Location::LineLost;
  cutOffUpload(st, "the lost line");
  st.controller.closeLine();
  s.localLogin = false;
  s.activity = Activity::Idle;
  s.idleCount = 0;
  clearLineState(s);
  st.dev.screen.printLine("");
  st.dev.screen.printLine("** Line lost: " + f.detail + " **");
  return StateId::LineWait;
}

StateId recover(Station& st, const Failure& f, Location where) {
  if (f.lineLost) return lineLost(st, f);
  Screen& screen = st.dev.screen;
  const Activity a = st.s.activity;
  const int c = f.code;
  if (c == code::kFileNotFound && a == Activity::Identifying) {
    st.s.activity = Activity::Idle;
    screen.printLine("");
    screen.printLine("");
    screen.printLine("ID file not found");
    screen.printLine("");
    return StateId::IdleReset;
  }
  if (c == code::kFileNotFound && a == Activity::StartingUp) {
    screen.printLine("VOK232.CFG Not Found");
    return endProgram(st, kExitFailure, "VOK232.CFG Not Found");
  }
  // A command from the air answers what met it; no remote command may stop an
  // unattended station.
  if (auto next = commandFailureReply(st, c, where)) return *next;
  if (c == code::kDeviceTimeout) {
    screen.printLine("** Check Terminal Unit or Setup File Information **");
    if (!f.detail.empty()) screen.printLine(f.detail);
    return endProgram(st, kExitFailure,
                      "** Check Terminal Unit or Setup File Information **" +
                          (f.detail.empty() ? "" : ": " + f.detail));
  }
  if (refusedConfig(st.s.activity, where, c)) return fatal(st, describe(f, where), kExitUsage);
  if (!st.controller.lineOpen()) return fatal(st, describe(f, where));
  return shutdownReport(st, c, where);
}

StateId handle(Station& st, const Failure& f, Location where) {
  if (st.trapBusy)
    return fatal(st, describe(f, where) + " while recovering from an earlier failure");
  st.trapBusy = true;
  StateId next;
  try {
    next = recover(st, f, where);
  } catch (const Failure& again) {
    // The line going away during a reply of the trap is no fault of the recovery; during
    // the shutdown report the program ends all the same.
    if (again.lineLost && !f.lineLost && st.step != Location::ShutdownReport) {
      st.trapBusy = false;
      return trap(st, again);
    }
    const Location at = again.location != Location::Unset ? again.location : st.step;
    return fatal(st, describe(again, at) + " while recovering from" + number(f.code) + " at step" +
                         number(locationNumber(where)));
  }
  st.trapBusy = false;
  return next;
}

}  // namespace

StateId trap(Station& st, const Failure& f) {
  const Location where = f.location != Location::Unset ? f.location : st.step;
  const std::string what = "failure" + number(f.code) + " at step" + number(locationNumber(where));
  st.log.record((f.lineLost ? "line lost: " : "") + what +
                (f.detail.empty() ? "" : ": " + f.detail));
  const StateId next = handle(st, f, where);
  if (next == StateId::End) {
    st.log.record("stop: " + what);
    if (st.endReason.empty())
      st.endReason = "VOK232 stopped: " + what + (f.detail.empty() ? "" : ": " + f.detail);
  }
  return next;
}

std::string shutdownLine(int failureCode, Location where) {
  return "** Error" + number(failureCode) + " in line" + number(locationNumber(where)) + " **";
}

StateId shutdownReport(Station& st, int failureCode, Location where) {
  st.step = Location::ShutdownReport;
  if (!st.controller.transmitting()) st.controller.startTransmission();
  st.controller.sendLine(shutdownLine(failureCode, where));
  st.controller.sendLine("** System Shutdown **");
  st.controller.sendLine("De " + st.s.config.callsign);
  st.controller.endTransmission();
  st.dev.screen.clear();
  st.dev.screen.printLine(number(failureCode) + " " + number(locationNumber(where)) + " ");
  return endProgram(st, kExitFailure, "");  // the trap names the failure
}

}  // namespace vok
