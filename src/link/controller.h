// SPDX-License-Identifier: GPL-3.0-or-later
// The controller, as the station sees it: the one way to the air. Every byte the station
// writes to the serial line goes through these calls, so they are the one place that
// knows whether the transmitter is keyed and for how long, and the one place a second
// kind of controller would change.
//
//   setup         sendSetup             "ECHO OFF" and "EAS OFF"
//   key-up        startTransmission     the transmit command, its wait and the header
//   key-down      endTransmission       back to receive
//   flow          pauseInput, resumeInput   DC3 and DC1 while an upload floods the ring
//   paced         sendLine, sendPaced   a reply line, or bytes relayed as they stand
//   unpaced       writeText             keys and the tuning pattern, as typed
//   on the way out  leaveReceiving      unkeyed and unpaused, as far as it still answers
//   after a pause   takeUpAgain         keyed and paused again as before leaveReceiving
//   at start-up   releaseAtStart        unpaused and unkeyed, whatever a crash left
//
// A line written to the controller ends in a carriage return alone. During a local login
// the paced output and the framing go to the screen only. Each write fails with 24
// (handshake) when the controller does not take the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/station.h"

namespace vok {

// "ECHO OFF" and "EAS OFF", each as a line.
void sendSetup(Station& st);
// Key-up: "x", 6 seconds, two empty lines, the header line, two empty lines.
void startTransmission(Station& st);
// Key-down: 1 second, an empty line, Ctrl-D and a carriage return.
void endTransmission(Station& st);

// DC3: the controller holds back what it receives; Transmitter::flowPaused is set.
void pauseInput(Station& st);
// DC1: the controller passes on what it received; flowPaused is cleared.
void resumeInput(Station& st);

// The pace of the paced output: `ticks` after each character (2 on the air, 1 for a
// local login); set at every logon test.
void setPacing(Station& st, std::uint16_t ticks);

// One reply line: each character to the screen and (unless local) the line, then
// pacingTicks ticks; then a line end on both. An empty text waits no ticks.
void sendLine(Station& st, const std::string& text);
// Bytes as they stand, each to the line (unless local), to the screen (but a line
// feed), then pacingTicks ticks. No line end is added.
void sendPaced(Station& st, const std::string& bytes);
// Writes the bytes of text to the line at once, no line end, local login or not.
void writeText(Station& st, const std::string& text);
// The SysOp's keys in a chat: written as writeText does; a carriage return among them
// ends a line of the transmission, where the automatic identification may follow.
void sendChatKeys(Station& st, const std::string& keys);

// Stopped from outside: restarts a paused controller's input and keys a keyed
// transmitter down, so neither the mailbox nor the frequency stays blocked. A controller
// that no longer answers is left as it is. Nothing happens before the line is open.
void leaveReceiving(Station& st);

// Woken after a suspension that leaveReceiving prepared: keys the transmitter up again
// (the transmit command alone: the reply goes on where it was) and pauses the
// controller's input again, as the state record says they were.
void takeUpAgain(Station& st);

// The line was closed under the controller (gone away): nothing is keyed or paused on
// it any more.
void lineClosed(Station& st);

// Just after the line is opened: DC1, then Ctrl-D and a carriage return, so a controller
// that a crash or a power cut left paused or keyed starts unpaused and in receive.
// Neither changes the state record: nothing is paused or keyed yet.
void releaseAtStart(Station& st);

// The tick (since midnight) of the key-up that began the current transmission.
std::uint32_t transmittingSince(const Station& st);
// Ticks since that key-up; 0 when the transmitter is not keyed.
std::uint32_t ticksTransmitting(Station& st);
// Ticks since the station last sent its callsign over the air (the header of a key-up,
// a line of its own that names it, or the automatic identification).
std::uint32_t ticksSinceCallsign(Station& st);

// Automatic identification: at the first line end of sendLine, sendPaced or sendChatKeys
// after a transmission has gone options.identifyMinutes (0: never) without the callsign,
// the controller sends "De <callsign>" as a line of its own. Short replies never reach it.
// The interval in ticks.
std::uint32_t identifyIntervalTicks(int minutes);

// Received characters waiting, 0 to 512.
std::size_t charsWaiting(Station& st);
// The oldest received character. A damaged character's failure (57) is met by reading
// again, which delivers it; an overflow (69) goes to the trap.
char readChar(Station& st);

// The header line of every key-up.
std::string headerLine(const StationConfig& config);

}  // namespace vok
