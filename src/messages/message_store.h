// SPDX-License-Identifier: GPL-3.0-or-later
// ".DIR", ".READ" and ".DELETE": the messages are the plain files without extension in
// the station's directory.
#pragma once

#include <optional>
#include <string>

#include "state/states.h"
#include "station/station.h"

namespace vok {

inline constexpr const char* kListingFile = "dir.dat";

// Sends a file's bytes paced, exactly as stored, up to a Ctrl-Z end mark, reading it a
// piece at a time. Line feeds are not shown on the screen; nothing goes to the line
// during a local login. Returns how many bytes it sent.
std::size_t relayFile(Controller& controller, ReadFile& file);

// The commands; ".READ" and ".DELETE" take the message's name from `commandLine`.
StateId listMessages(Station& st, const std::string& commandLine);
StateId readMessage(Station& st, const std::string& commandLine);
StateId deleteMessage(Station& st, const std::string& commandLine);

// "== <name> is not a legal filename" and its second line, then the prompt. Keyed up
// first unless the transmitter is keyed already (as after .READ's own key-up), as every
// failure reply of the messages is.
StateId illegalNameReply(Controller& controller, const std::string& name);

// The reply of ".DIR", ".READ" or ".DELETE" to a failure that met it at `where`, and the
// prompt, through `controller`, for the activity and the message name in `s`; nothing
// when the failure is not one they answer:
//   52 while reading or deleting, and 5: the illegal-name reply
//   53 (the message is not there): "== <currentName> was not found on disk"
//   61 or 70 while the listing is written or relayed, the message opened or deleted:
//     a reply saying what could not be done, and why
std::optional<StateId> messageFailureReply(Controller& controller, const SessionState& s,
                                           Location& step, int failureCode, Location where);

}  // namespace vok
