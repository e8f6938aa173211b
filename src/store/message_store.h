// ".DIR", ".READ" and ".DELETE": the messages are the plain files without extension in
// the station's directory.
#pragma once

#include <string>

#include "state/states.h"
#include "state/station.h"

namespace vok {

inline constexpr const char* kListingFile = "dir.dat";

// Sends stored bytes paced, exactly as stored, up to a Ctrl-Z end mark. Line feeds are
// not shown on the screen; nothing goes to the line during a local login.
void relayFile(Station& st, const std::string& bytes);

StateId listMessages(Station& st);
StateId readMessage(Station& st);
StateId deleteMessage(Station& st);

// "== <currentName> is not a legal filename" and its second line, then the prompt.
StateId illegalNameReply(Station& st);
// "== <currentName> was not found on disk", then the prompt.
StateId notFoundReply(Station& st);

}  // namespace vok
