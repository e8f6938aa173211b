// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/station_identifier.h"

#include "fields/field_reader.h"

namespace vok {

StateId identify(Controller& controller, FileStore& files, SessionLog& log, Activity& activity,
                 Location& step, const std::string& askedBy) {
  activity = Activity::Identifying;
  step = Location::IdentifyOpen;
  FieldReader id(files.readAll(kIdFile));
  step = Location::IdentifySetup;
  controller.sendSetup();
  // A short settling pause for the controller after its setup commands.
  controller.waitTicks(1);
  controller.startTransmission();
  do {
    step = Location::IdentifyRead;
    const std::string line = id.next();
    step = Location::IdentifySend;
    controller.sendLine(line);
  } while (!id.atEnd());
  controller.endTransmission();
  log.record("identification sent (" + std::string(kIdFile) + ", " + askedBy + ")");
  return StateId::IdleReset;
}

}  // namespace vok
