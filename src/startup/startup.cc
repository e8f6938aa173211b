#include "startup/startup.h"

#include "startup/config_reader.h"
#include "startup/serial_settings.h"

namespace vok {

namespace {

void titleScreen(Station& st) {
  const std::string& titleNote = st.options.titleNote;
  Screen& screen = st.dev.screen;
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
  screen.printLine("Press Any Key...");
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
  const SerialSettings settings = serialSettingsFrom(s.config);
  s.logonTrigger = logonTrigger(s.config.callsign);
  st.step = Location::SerialOpen;
  st.dev.serial = st.openSerial(settings);

  st.step = Location::TitleScreen;
  titleScreen(st);
  // Any key goes on and is dropped; without a keyboard the station goes on by itself.
  while (st.dev.keyboard.readKey().empty() && !st.dev.keyboard.atEnd()) st.dev.waiter.pausePass();
  return StateId::IdleScreen;
}

}  // namespace vok
