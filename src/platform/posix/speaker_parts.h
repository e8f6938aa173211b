// SPDX-License-Identifier: GPL-3.0-or-later
// What the POSIX speakers share inside the platform layer: the waits and writes of the
// tone timeline. Not for the station's own code (that uses platform/posix/speaker.h).
#pragma once

#include <time.h>

#include <cstddef>

namespace vok::speaker_parts {

// `ms` milliseconds as a timespec; a negative span is none.
timespec toTimespec(double ms);
// Sleeps until monotonicMs() reaches `target`. Relative sleeps, so that a clock sped up
// for tests (libfaketime) speeds them too. A stop signal throws StopRequested.
void sleepUntil(double target);
// `units` tone units in milliseconds.
double unitsMs(int units);
// Writes all of `bytes` to fd, or as much as it takes before it fails (then nothing more).
void writeAll(int fd, const char* bytes, std::size_t size);

}  // namespace vok::speaker_parts
