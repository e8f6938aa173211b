// What the station says to the controller over the serial line: the setup commands,
// the key-up and key-down that frame every reply, and the paced line sender every
// reply line goes through. A line written to the controller ends in a carriage return
// alone. During a local login the paced output and the framing go to the screen only.
#pragma once

#include <cstddef>
#include <string>

#include "state/station.h"

namespace vok {

// Writes the bytes of text to the line, no line end. Fails with 24 (handshake).
void writeText(Station& st, const std::string& text);
// Writes text and a carriage return.
void writeLine(Station& st, const std::string& text);
// The SysOp's next key (empty when none) into lastKey, shown on the screen as typed.
const std::string& readKeyShown(Station& st);
// Received characters waiting, 0 to 512.
std::size_t charsWaiting(Station& st);
// The oldest received character. A damaged character's failure (57) is met by reading
// again, which delivers it; an overflow (69) goes to the trap.
char readChar(Station& st);

// "ECHO OFF" and "EAS OFF", each as a line.
void sendSetup(Station& st);
// One reply line: each character to the screen and (unless local) the line, then
// pacingTicks ticks; then a line end on both. An empty text waits no ticks.
void sendLine(Station& st, const std::string& text);
// Key-up: "x", 6 seconds, two empty lines, the header line, two empty lines.
void startTransmission(Station& st);
// Key-down: 1 second, an empty line, Ctrl-D and a carriage return.
void endTransmission(Station& st);

// The header line of every key-up.
std::string headerLine(const StationConfig& config);

}  // namespace vok
