// SPDX-License-Identifier: GPL-3.0-or-later
// The controller, as the station sees it: the one way to the air. The Controller owns
// the serial line to it and the transmitter's state, and every byte the station writes
// to the line goes through its calls, so it is the one place that knows whether the
// transmitter is keyed and for how long, and the one place a second kind of controller
// would change.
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
//   the line      openLine, openLineAgain, closeLine
//   the delays    waitTicks, waitSeconds
//   off the air   goOffAir, goOnAir     unkeyed at once; then nothing keyed or paced out
//
// A line written to the controller ends in a carriage return alone. During a local login,
// and while the station is off the air, the paced output and the framing go to the
// screen only. Each write fails with 24 (handshake) when the controller does not take
// the byte.
//
// The delays are counted in timer ticks (about 18.2 a second) and sleep through the
// waiter, which keeps filling the receive ring, rather than spin. A wait of n ticks ends
// at the n-th boundary of the tick grid after it began, as the PC's counter did: begun
// part-way into a tick, it is shorter than n whole ticks, and characters paced one wait
// apart fall exactly on the grid, n ticks apart. The end is computed once, in
// nanoseconds from the clock, so a late wake-up neither stretches the wait by a tick nor
// moves later boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "config/station_config.h"
#include "config/station_options.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/waiter.h"
#include "state/session_log.h"
#include "state/session_state.h"

namespace vok {

namespace test {
struct ControllerSetup;  // the tests' way to start a station keyed, paused or on a line
}

class Controller {
 public:
  // The controller on `port` (null: none to open), with `line` already open on it, if
  // one is (null: openLine opens it). It reads localLogin and the callsign from
  // `session` and identifyMinutes from `options`, echoes paced output on `screen`, reads
  // the time from `clock`, waits through `waiter` and logs the identification on `log`.
  Controller(const SessionState& session, const StationOptions& options, Screen& screen,
             Clock& clock, Waiter& waiter, SessionLog& log, SerialPort* port,
             SerialLine* line = nullptr);

  // The line. openLine keeps `settings` for openLineAgain; both close a line still open
  // first and fail as the serial port's open does: 68 when the device is not there, 70
  // when it may not be opened, 64 for settings it does not take, 24 when the controller
  // is not ready. closeLine never fails; nothing is keyed or paused on the line after it.
  void openLine(const SerialSettings& settings);
  void openLineAgain();
  void closeLine();
  bool lineOpen() const { return line_ != nullptr; }
  // The settings of the line, from vok232.cfg; kept for a reopen.
  const SerialSettings& lineSettings() const { return settings_; }

  // "ECHO OFF" and "EAS OFF", each as a line.
  void sendSetup();
  // Key-up: "x", 6 seconds, two empty lines, the header line, two empty lines.
  void startTransmission();
  // Key-down: 1 second, an empty line, Ctrl-D and a carriage return.
  void endTransmission();

  // DC3: the controller holds back what it receives; flowPaused is set.
  void pauseInput();
  // DC1: the controller passes on what it received; flowPaused is cleared.
  void resumeInput();

  // The pace of the paced output: `ticks` after each character (2 on the air, 1 for a
  // local login); set at every logon test.
  void setPacing(std::uint16_t ticks) { pacingTicks_ = ticks; }

  // One reply line: each character to the screen and (unless local) the line, then
  // pacingTicks ticks; then a line end on both. An empty text waits no ticks.
  void sendLine(const std::string& text);
  // Bytes as they stand, each to the line (unless local), to the screen (but a line
  // feed), then pacingTicks ticks. No line end is added.
  void sendPaced(const std::string& bytes);
  // Writes the bytes of text to the line at once, no line end, local login or not.
  void writeText(const std::string& text);
  // The SysOp's keys in a chat: written as writeText does; a carriage return among them
  // ends a line of the transmission, where the automatic identification may follow.
  void sendChatKeys(const std::string& keys);

  // Stopped from outside: restarts a paused controller's input and keys a keyed
  // transmitter down, so neither the mailbox nor the frequency stays blocked. A controller
  // that no longer answers is left as it is. Nothing happens before the line is open.
  void leaveReceiving();
  // Woken after a suspension that leaveReceiving prepared: keys the transmitter up again
  // (the transmit command alone: the reply goes on where it was) and pauses the
  // controller's input again, as they were.
  void takeUpAgain();
  // Just after the line is opened: DC1, then Ctrl-D and a carriage return, so a controller
  // that a crash or a power cut left paused or keyed starts unpaused and in receive.
  // Neither changes the state: nothing is paused or keyed yet.
  void releaseAtStart();

  // Off the air: a keyed transmitter is keyed down at once (Ctrl-D and a carriage
  // return, without the key-down's second) and a paused controller restarted (DC1);
  // from then on no key-up, paced character or framing reaches the line (they go to the
  // screen as in a local login), until goOnAir. The setup commands and the keys written
  // as typed (writeText, sendChatKeys) still do. Fails as a write does.
  void goOffAir();
  void goOnAir() { offAir_ = false; }
  bool offAir() const { return offAir_; }

  // Run at every wake-up of a delay (between the characters of paced output, in the
  // key-up's and key-down's seconds): the station takes the SysOp's requests from afar
  // there. Whatever it throws leaves the delay. Empty: nothing runs.
  void setBetweenCharacters(std::function<void()> between) { between_ = std::move(between); }
  // Runs it now (between the tones of the page call, say).
  void betweenCharacters();

  // Received characters waiting, 0 to 512.
  std::size_t charsWaiting();
  // The oldest received character. A damaged character's failure (57) is met by reading
  // again, which delivers it; an overflow (69) goes to the trap.
  char readChar();

  // Waits n ticks; n = 0 returns at once without reading the clock.
  void waitTicks(std::uint16_t n);
  // Waits n * 18 ticks (18, not 18.2, a second); n = 0 returns at once.
  void waitSeconds(std::uint16_t n);

  // Keyed by a remote key-up, unkeyed by the key-down.
  bool transmitting() const { return transmitting_; }
  // DC3 written during an upload, no DC1 since.
  bool flowPaused() const { return flowPaused_; }
  // Ticks after each paced character.
  std::uint16_t pacingTicks() const { return pacingTicks_; }
  // The tick (since midnight) of the key-up that began the current transmission.
  std::uint32_t transmittingSince() const { return keyUpTick_; }
  // Ticks since that key-up; 0 when the transmitter is not keyed.
  std::uint32_t ticksTransmitting();
  // Ticks since the station last sent its callsign over the air (the header of a key-up,
  // a line of its own that names it, or the automatic identification).
  std::uint32_t ticksSinceCallsign();

 private:
  friend struct test::ControllerSetup;

  void writeByte(char c);
  void writeLine(const std::string& text);
  // Whether paced output and framing go to the line: not in a local login, not off the air.
  bool toLine() const;
  void identifyIfDue();
  void waitFor(std::uint32_t ticks);

  const SessionState& session_;
  const StationOptions& options_;
  Screen& screen_;
  Clock& clock_;
  Waiter& waiter_;
  SessionLog& log_;
  SerialPort* port_;                // opens and closes line_; null: none
  SerialLine* line_;                // the open line; null until it is open
  SerialSettings settings_;         // the settings it was opened with
  bool transmitting_ = false;       // keyed by a remote key-up
  bool flowPaused_ = false;         // DC3 written, no DC1 since
  std::uint16_t pacingTicks_ = 0;   // ticks after each paced character
  std::uint32_t keyUpTick_ = 0;     // the tick of the key-up that began this transmission
  std::uint32_t callsignTick_ = 0;  // the tick the callsign last went out over the air
  bool offAir_ = false;             // off the air: nothing keyed or paced to the line
  std::function<void()> between_;   // run at every wake-up of a delay
};

// Automatic identification: at the first line end of sendLine, sendPaced or sendChatKeys
// after a transmission has gone options.identifyMinutes (0: never) without the callsign,
// the controller sends "De <callsign>" as a line of its own. Short replies never reach it.
// The interval in ticks.
std::uint32_t identifyIntervalTicks(int minutes);

// The header line of every key-up.
std::string headerLine(const StationConfig& config);

}  // namespace vok
