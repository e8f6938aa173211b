#include "errors/error_trap.h"

#include <optional>
#include <string>

#include "link/controller.h"
#include "link/line.h"
#include "state/session_log.h"
#include "messages/disk_retry.h"
#include "messages/message_names.h"
#include "messages/message_store.h"
#include "messages/upload.h"

namespace vok {

namespace {

// A number as the report writes it: one leading blank, no leading zeros. Appended, not
// `" " + std::to_string(n)`: g++ 12 at -O2 warns falsely (-Wrestrict) about that form.
std::string number(int n) {
  std::string text(1, ' ');
  text += std::to_string(n);
  return text;
}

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

// What a full or write-protected disk means to the remote, in its reply.
std::string diskTrouble(int c) {
  return c == code::kDiskFull ? "the disk is full" : "the disk or the file is write-protected";
}

// A full or write-protected disk (61, 70) met by a command from the air: a reply and
// the prompt, the station stays up. Nothing for the station's own steps (start-up,
// identification): those still end in the shutdown report.
std::optional<StateId> diskReply(Station& st, int c, Location where) {
  const std::string& name = st.s.currentName;
  const std::string why = diskTrouble(c);
  auto reply = [&](const std::string& line) {
    st.step = Location::TrapReply;
    startTransmission(st);
    sendLine(st, line);
    return StateId::PromptStep;
  };
  switch (where) {
    case Location::ListWrite:
    case Location::ListRelay:
      return reply("== The message list could not be made: " + why);
    case Location::ReadOpen:
      return reply("== " + name + " could not be read: " + why);
    case Location::DeleteFile:
      return reply("== " + name + " could not be deleted: " + why);
    case Location::UploadOpen:
      st.upload.file.reset();  // nothing of this upload is in it
      return refuseUpload(st, {"== Your message/file was not saved to disk", "== " + why});
    case Location::UploadWriteLine:
      return refuseUpload(st, {"== Message " + name + " was cut short: " + why});
    case Location::UploadSave:
      st.upload.file.reset();
      return reply("== Message " + name + " may not have been saved: " + why);
    case Location::UploadAbort:
      st.upload.file.reset();
      return reply("== Message " + name + " could not be thrown away: " + why);
    default:
      return std::nullopt;
  }
}

// The line went away: the session in progress ends with what it completed (an upload
// keeps the lines it stored, on the disk), the line is closed, and the station waits for
// the device to come back.
StateId lineLost(Station& st, const Failure& f) {
  SessionState& s = st.s;
  st.step = Location::LineLost;
  UploadFile& up = st.upload;
  if (up.file) {
    const bool empty = up.file->created() && up.file->size() == 0;
    withDiskRetry([&] { up.file->sync(); });
    logEvent(st, "written " + s.currentName + ": " + std::to_string(uploadedBytes(up)) +
                     " bytes kept, the upload cut off by the lost line");
    up.file.reset();
    if (empty) withDiskRetry([&] { st.dev.files.remove(messageFile(s.currentName)); });
  }
  closeLine(st);
  lineClosed(st);
  s.localLogin = false;
  s.activity = Activity::Idle;
  s.idleCount = 0;
  st.upload.line.clear();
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
  if (c == code::kDiskFull || c == code::kPermissionDenied) {
    if (auto next = diskReply(st, c, where)) return *next;
  }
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
  logEvent(st,
           (f.lineLost ? "line lost: " : "") + what + (f.detail.empty() ? "" : ": " + f.detail));
  const StateId next = handle(st, f, where);
  if (next == StateId::End) logEvent(st, "stop: " + what);
  return next;
}

std::string shutdownLine(int failureCode, Location where) {
  return "** Error" + number(failureCode) + " in line" + number(locationNumber(where)) + " **";
}

StateId shutdownReport(Station& st, int failureCode, Location where) {
  st.step = Location::ShutdownReport;
  if (!st.tx.transmitting()) startTransmission(st);
  sendLine(st, shutdownLine(failureCode, where));
  sendLine(st, "** System Shutdown **");
  sendLine(st, "De " + st.s.config.callsign);
  endTransmission(st);
  st.dev.screen.clear();
  st.dev.screen.printLine(number(failureCode) + " " + number(locationNumber(where)) + " ");
  return endProgram(st, 1);
}

}  // namespace vok
