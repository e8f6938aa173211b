// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/speaker.h"
#include "platform/posix/speaker_parts.h"

namespace vok {

using namespace speaker_parts;

void BellSpeaker::ring() { writeAll(fd_, "\a", 1); }

void BellSpeaker::beep() { ring(); }

void BellSpeaker::tone(int /*hertz*/, int units) {
  if (units < 1) return;
  if (timeline_.book(unitsMs(units)).startsRun) ring();
}

}  // namespace vok
