// SPDX-License-Identifier: GPL-3.0-or-later
// The error trap: the station's one place of failure handling.
//
// Every failure unwinds to the station loop, which hands it here. The trap picks the
// recovery from the failure code and the activity, in this order:
//   the line lost (any code)            the session ends, its whole lines kept; the line
//                                       wait, which reopens the device when it returns
//   52 while reading or deleting        the illegal-name reply, then the prompt
//   52 or 5 while uploading             the refused-upload drain
//   53 while identifying                "ID file not found" on the screen, idle reset
//   53 while starting up                "VOK232.CFG Not Found", program end
//   53 otherwise                        the not-found reply, then the prompt
//   57                                  reaches the trap only once the step that failed has
//                                       been repeated as often as it may be: shutdown report
//   5 otherwise                         the illegal-name reply, then the prompt
//   24                                  the controller notice, program end
//   61 or 70 in a command from the air  a reply saying what could not be done, then the
//                                       prompt (an upload: its whole lines kept, the rest
//                                       drained to its end line, then the reply); no
//                                       remote command may stop an unattended station
//   anything else                       the shutdown report, program end
// The replies to a command's failures are the command's own (the upload's and the message
// commands', asked through session/dispatcher.h); the trap holds none of their text.
// Before the serial line is open nothing can be sent, so a failure that would end in the
// shutdown report ends the program with a fatal message naming what was wrong.
// While a recovery runs the trap is busy: a failure then ends the program at once.
#pragma once

#include "base/failure.h"
#include "state/states.h"
#include "station/station.h"

namespace vok {

// Carries out the recovery for f and returns the state to continue at.
StateId trap(Station& st, const Failure& f);

// The shutdown report over the air and on the screen; the program ends.
StateId shutdownReport(Station& st, int failureCode, Location where);

// The line "** Error <code> in line <location> **".
std::string shutdownLine(int failureCode, Location where);

}  // namespace vok
