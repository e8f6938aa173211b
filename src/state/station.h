// SPDX-License-Identifier: GPL-3.0-or-later
// The running station: its devices and its one state record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/location.h"
#include "config/station_options.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/service_notifier.h"
#include "platform/speaker.h"
#include "platform/waiter.h"
#include "state/session_state.h"
#include "state/states.h"
#include "state/transmitter.h"

namespace vok {

struct Devices {
  SerialLine* serial = nullptr;  // null until the line is open
  Keyboard& keyboard;
  Screen& screen;
  Clock& clock;
  Waiter& waiter;
  FileStore& files;
  Speaker& speaker;
  Commands* commands = nullptr;  // the SysOp's commands (the page command); null: none run
  SerialPort* port = nullptr;    // opens and closes `serial`
};

// What an upload in progress holds besides the state record.
struct UploadFile {
  std::unique_ptr<AppendFile> file;
  std::uint64_t sizeBefore = 0;  // bytes before this upload; an abort cuts back to it
  std::string endMarkTail;       // the bytes from a Ctrl-Z end mark on, written over by this upload
  bool lfBelongsToLineEnd = false;  // a line feed now would close the line end just taken
  std::uint64_t lineStart = 0;      // the file's size where the line being received began
  bool lineContinues = false;       // part of that line is stored already (a long line)
  // The reply of a write that was refused after it began (too long, disk full): the
  // drain sends it at the end line instead of the illegal-name refusal. Empty otherwise.
  std::vector<std::string> refusal;
  std::uint32_t quietPasses = 0;  // passes since a key or a character last came
  std::string line;               // the line being assembled (or, refused, dropped)
};

struct Station {
  explicit Station(Devices d) : dev(d) {}

  Devices dev;
  SessionState s;
  Transmitter tx;                   // the controller's own: keyed, paused, paced
  StationOptions options;           // settings beyond vok232.cfg, fixed after start-up
  Location step = Location::Unset;  // the step being carried out, for the trap's report
  UploadFile upload;                // the open message file during an upload
  EventLog* log = nullptr;          // the session log; null: none
  bool logFailing = false;          // the last append to the log failed (said on the screen)
  bool trapBusy = false;            // the error trap is carrying out a recovery
  int exitStatus = 0;               // the program's exit status once it ends
  std::string endReason;            // why a failure ended the program, as the screen said
  std::string logonTime;            // when the caller logged on: hh:mm:ss, UTC
  std::string logonDate;            // and the date, mm-dd-yyyy

  ServiceNotifier* notifier = nullptr;  // the service manager; null: none
  std::string serviceStatus;            // the status line it was last given

  SerialSettings serialSettings;  // the line's settings, from vok232.cfg; kept for a reopen
  // Told each state the station loop enters (the published state); may be empty.
  std::function<void(StateId)> entered;
};

}  // namespace vok
