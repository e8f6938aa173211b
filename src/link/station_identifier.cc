// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/station_identifier.h"

#include <string>
#include <vector>

#include "base/failure.h"
#include "fields/field_reader.h"

namespace vok {

namespace {

// The lines of id.txt, read whole before anything goes to the controller. An id.txt that
// holds no line (empty, blanks or a Ctrl-Z alone) or is no file to read (a FIFO, a
// directory, too large) is taken as a missing one (53), so that the trap says "ID file
// not found" on the screen and nothing of a failure goes out on the air. Blanks after
// the last line are no line.
std::vector<std::string> idLines(FileStore& files, Location& step) {
  std::vector<std::string> lines;
  try {
    FieldReader id(files.readAll(kIdFile));
    step = Location::IdentifyRead;
    do {
      lines.push_back(id.next());
    } while (!id.atEnd());
  } catch (const Failure& f) {
    if (f.code == code::kPathAccess) throw Failure(code::kFileNotFound, f.detail);
    if (f.code != code::kPastEnd) throw;
    if (lines.empty())
      throw Failure(code::kFileNotFound, std::string(kIdFile) + " holds no line to send");
  }
  return lines;
}

}  // namespace

StateId identify(Controller& controller, FileStore& files, SessionLog& log, Activity& activity,
                 Location& step, const std::string& askedBy) {
  activity = Activity::Identifying;
  step = Location::IdentifyOpen;
  const std::vector<std::string> lines = idLines(files, step);
  step = Location::IdentifySetup;
  controller.sendSetup();
  // A short settling pause for the controller after its setup commands.
  controller.waitTicks(1);
  controller.startTransmission();
  step = Location::IdentifySend;
  for (const std::string& line : lines) controller.sendLine(line);
  controller.endTransmission();
  log.record("identification sent (" + std::string(kIdFile) + ", " + askedBy + ")");
  return StateId::IdleReset;
}

}  // namespace vok
