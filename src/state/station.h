// The running station: its devices and its one state record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/location.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/speaker.h"
#include "platform/waiter.h"
#include "state/session_state.h"
#include "state/station_options.h"

namespace vok {

struct Devices {
  SerialLine* serial = nullptr;  // null until the line is open
  Keyboard& keyboard;
  Screen& screen;
  Clock& clock;
  Waiter& waiter;
  FileStore& files;
  Speaker& speaker;
};

// What an upload in progress holds besides the state record.
struct UploadFile {
  std::unique_ptr<AppendFile> file;
  std::uint64_t sizeBefore = 0;  // bytes before this upload; an abort cuts back to it
  std::string endMarkTail;       // the bytes from a Ctrl-Z end mark on, written over by this upload
  bool lfBelongsToLineEnd = false;  // a line feed now would close the line end just taken
};

struct Station {
  explicit Station(Devices d) : dev(d) {}

  Devices dev;
  SessionState s;
  StationOptions options;           // settings beyond vok232.cfg, fixed after start-up
  Location step = Location::Unset;  // the step being carried out, for the trap's report
  UploadFile upload;                // the open message file during an upload
  bool trapBusy = false;            // the error trap is carrying out a recovery
  int exitStatus = 0;               // the program's exit status once it ends

  // Opens the serial line; the devices' serial is set from what it returns.
  std::function<SerialLine*(const SerialSettings&)> openSerial;
};

}  // namespace vok
