#include "errors/error_trap.h"

#include <string>

#include "link/controller.h"
#include "store/message_store.h"

namespace vok {

namespace {

// A number as the report writes it: one leading blank, no leading zeros.
std::string number(int n) { return " " + std::to_string(n); }

StateId endProgram(Station& st, int status) {
  st.exitStatus = status;
  return StateId::End;
}

StateId fatal(Station& st, const std::string& why) {
  st.dev.screen.printLine("");
  st.dev.screen.printLine("VOK232 stopped: " + why);
  return endProgram(st, 1);
}

std::string describe(const Failure& f, Location where) {
  if (!f.detail.empty()) return f.detail;
  return "failure" + number(f.code) + " at step" + number(locationNumber(where));
}

StateId recover(Station& st, const Failure& f, Location where) {
  Screen& screen = st.dev.screen;
  const Activity a = st.s.activity;
  const int c = f.code;
  if (c == code::kBadFileName && a == Activity::Reading) return illegalNameReply(st);
  if ((c == code::kBadFileName || c == code::kBadRequest) && a == Activity::Uploading)
    return StateId::RefusedUpload;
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
    return endProgram(st, 1);
  }
  if (c == code::kFileNotFound) return notFoundReply(st);
  if (c == code::kBadRequest) return illegalNameReply(st);
  if (c == code::kDeviceTimeout) {
    screen.printLine("** Check Terminal Unit or Setup File Information **");
    if (!f.detail.empty()) screen.printLine(f.detail);
    return endProgram(st, 1);
  }
  if (st.dev.serial == nullptr) return fatal(st, describe(f, where));
  return shutdownReport(st, c, where);
}

}  // namespace

StateId trap(Station& st, const Failure& f) {
  const Location where = f.location != Location::Unset ? f.location : st.step;
  if (st.trapBusy)
    return fatal(st, describe(f, where) + " while recovering from an earlier failure");
  st.trapBusy = true;
  StateId next;
  try {
    next = recover(st, f, where);
  } catch (const Failure& again) {
    const Location at = again.location != Location::Unset ? again.location : st.step;
    return fatal(st, describe(again, at) + " while recovering from" + number(f.code) + " at step" +
                         number(locationNumber(where)));
  }
  st.trapBusy = false;
  return next;
}

std::string shutdownLine(int failureCode, Location where) {
  return "** Error" + number(failureCode) + " in line" + number(locationNumber(where)) + " **";
}

StateId shutdownReport(Station& st, int failureCode, Location where) {
  st.step = Location::ShutdownReport;
  if (!st.s.transmitting) startTransmission(st);
  sendLine(st, shutdownLine(failureCode, where));
  sendLine(st, "** System Shutdown **");
  sendLine(st, "De " + st.s.config.callsign);
  endTransmission(st);
  st.dev.screen.clear();
  st.dev.screen.printLine(number(failureCode) + " " + number(locationNumber(where)) + " ");
  return endProgram(st, 1);
}

}  // namespace vok
