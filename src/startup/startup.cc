// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/startup.h"

#include "config/config_reader.h"
#include "config/serial_settings.h"
#include "link/controller.h"
#include "link/loop_pause.h"
#include "state/session_log.h"
#include "station/control_requests.h"

namespace vok {

namespace {

void titleScreen(Screen& screen, const StationOptions& options) {
  const std::string& titleNote = options.titleNote;
  screen.clear();
  screen.printLine("      *** VOK232 v.1b ***");
  screen.printLine("");
  screen.printLine("RTTY Mailbox for the AEA PK-232");
  screen.printLine("");
  screen.printLine("Linux station by the VOK232 developers");
  screen.printLine("");
  screen.printLine("Release 1b for Linux" + (titleNote.empty() ? "" : "; " + titleNote));
  screen.printLine("");
  screen.printLine("");
  // A station told not to wait (a service, nobody at its console) asks for no key.
  if (options.titleKey) screen.printLine("Press Any Key...");
}

}  // namespace

StateId startUp(Station& st) {
  SessionState& s = st.s;
  s.activity = Activity::StartingUp;
  st.step = Location::ConfigOpen;
  const std::string bytes = st.dev.files.readAll(kConfigFile);
  st.step = Location::ConfigRead;
  s.config = readConfig(bytes);
  st.step = Location::SerialSettings;
  checkCallsign(s.config.callsign);
  const SerialSettings settings = serialSettingsFrom(s.config);
  s.logonTrigger = logonTrigger(s.config.callsign);
  st.step = Location::SerialOpen;
  st.log.record("start: callsign " + s.config.callsign + ", serial device " + settings.device);
  st.controller.openLine(settings);
  // A station that was killed or lost its power mid-upload or mid-reply left the
  // controller paused or keyed; nothing of that survives into this run.
  st.controller.releaseAtStart();
  // Taken off the air in an earlier run, or told to start off it.
  airAtStart(st);

  st.step = Location::TitleScreen;
  titleScreen(st.dev.screen, st.options);
  // Any key goes on and is dropped; without a keyboard, or told not to wait, the station
  // goes on by itself.
  LoopPause pause(st.dev.waiter);
  while (st.options.titleKey && st.dev.keyboard.readKey().empty() && !st.dev.keyboard.atEnd()) {
    takeRequests(st, nullptr);
    pause.pause();
  }
  return StateId::IdleScreen;
}

}  // namespace vok
