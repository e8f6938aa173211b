// ".DIR", ".READ" and ".DELETE": the messages are the plain files without extension in
// the station's directory.
#pragma once

#include <string>

#include "state/states.h"
#include "state/station.h"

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
// "== <currentName> was not found on disk", then the prompt.
StateId notFoundReply(Station& st);

}  // namespace vok
