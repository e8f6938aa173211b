// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/station_identifier.h"

#include "fields/field_reader.h"
#include "link/controller.h"
#include "link/tick_clock.h"
#include "state/session_log.h"

namespace vok {

StateId identify(Station& st) {
  st.s.activity = Activity::Identifying;
  st.step = Location::IdentifyOpen;
  FieldReader id(st.dev.files.readAll(kIdFile));
  st.step = Location::IdentifySetup;
  sendSetup(st);
  // A short settling pause for the controller after its setup commands.
  waitTicks(st, 1);
  startTransmission(st);
  do {
    st.step = Location::IdentifyRead;
    const std::string line = id.next();
    st.step = Location::IdentifySend;
    sendLine(st, line);
  } while (!id.atEnd());
  endTransmission(st);
  logEvent(st, "identification sent (" + std::string(kIdFile) + ", Ctrl-B)");
  return StateId::IdleReset;
}

}  // namespace vok
