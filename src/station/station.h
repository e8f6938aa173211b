// SPDX-License-Identifier: GPL-3.0-or-later
// The running station: its devices, its one state record, its controller and its log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/location.h"
#include "config/station_options.h"
#include "control/control_channel.h"
#include "link/controller.h"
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
#include "state/session_log.h"
#include "state/session_state.h"
#include "state/states.h"

namespace vok {

struct Devices {
  Keyboard& keyboard;
  Screen& screen;
  Clock& clock;
  Waiter& waiter;
  FileStore& files;
  Speaker& speaker;
  Commands* commands = nullptr;       // the SysOp's commands (the page command); null: none run
  SerialPort* port = nullptr;         // the serial line's port; the controller opens and closes it
  ControlChannel* control = nullptr;  // the SysOp's requests from afar; null: none come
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
  // The station on `d`, with `line` already open on d.port, if one is (null: start-up
  // opens it).
  explicit Station(Devices d, SerialLine* line = nullptr)
      : dev(d),
        log(dev.clock, dev.screen),
        controller(s, options, dev.screen, dev.clock, dev.waiter, log, dev.port, line) {}
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  Devices dev;
  SessionState s;
  StationOptions options;                // settings beyond vok232.cfg, fixed after start-up
  SessionLog log;                        // the session log and whether it is failing
  Controller controller;                 // the serial line and the transmitter
  Location step = Location::Unset;       // the step being carried out, for the trap's report
  UploadFile upload;                     // the open message file during an upload
  bool trapBusy = false;                 // the error trap is carrying out a recovery
  int exitStatus = 0;                    // the program's exit status once it ends
  std::string endReason;                 // why a failure ended the program, as the screen said
  std::string logonTime;                 // when the caller logged on: hh:mm:ss, UTC
  std::string logonDate;                 // and the date, mm-dd-yyyy
  StateId state = StateId::StartUp;      // the state the station loop runs now
  bool answerTaken = false;              // "answer" came while the page was still being sent
  std::string identifyAsked = "Ctrl-B";  // who asked for the identification about to run

  ServiceNotifier* notifier = nullptr;  // the service manager; null: none
  std::string serviceStatus;            // the status line it was last given
  // Told each state the station loop enters (the published state); may be empty.
  std::function<void(StateId)> entered;
  // Told each time the station goes off the air (false) or back on it (true), and who
  // asked; may be empty.
  std::function<void(bool onAir, const std::string& by)> airChanged;
};

}  // namespace vok
