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
std::size_t relayFile(Station& st, ReadFile& file);

StateId listMessages(Station& st);
StateId readMessage(Station& st);
StateId deleteMessage(Station& st);

// "== <currentName> is not a legal filename" and its second line, then the prompt.
StateId illegalNameReply(Station& st);

// The reply of ".DIR", ".READ" or ".DELETE" to a failure that met it at `where`, and the
// prompt; nothing when the failure is not one they answer:
//   52 while reading or deleting, and 5: the illegal-name reply
//   53 (the message is not there): "== <currentName> was not found on disk"
//   61 or 70 while the listing is written or relayed, the message opened or deleted:
//     a reply saying what could not be done, and why
std::optional<StateId> messageFailureReply(Station& st, int failureCode, Location where);

}  // namespace vok
