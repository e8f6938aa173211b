// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/controller.h"

#include "base/chars.h"
#include "base/failure.h"
#include "link/tick_clock.h"
#include "state/session_log.h"

namespace vok {

// The controller's own hold on the transmitter's state (state/transmitter.h).
struct ControllerAccess {
  explicit ControllerAccess(Transmitter& t)
      : transmitting(t.transmitting_),
        flowPaused(t.flowPaused_),
        pacingTicks(t.pacingTicks_),
        keyUpTick(t.keyUpTick_),
        callsignTick(t.callsignTick_) {}
  bool& transmitting;
  bool& flowPaused;
  std::uint16_t& pacingTicks;
  std::uint32_t& keyUpTick;
  std::uint32_t& callsignTick;
};

namespace {

ControllerAccess tx(Station& st) { return ControllerAccess(st.tx); }

void writeByte(Station& st, char c) { st.dev.serial->writeByte(static_cast<unsigned char>(c)); }

void writeLine(Station& st, const std::string& text) {
  writeText(st, text);
  writeByte(st, kCR);
}

// At a line end of a transmission that has gone identifyMinutes without the callsign,
// "De <callsign>" as a line of its own, paced like the text around it.
void identifyIfDue(Station& st) {
  const int minutes = st.options.identifyMinutes;
  if (!st.tx.transmitting() || st.s.localLogin || minutes <= 0) return;
  if (ticksSinceCallsign(st) < identifyIntervalTicks(minutes)) return;
  tx(st).callsignTick = st.dev.clock.ticks();
  for (char c : "De " + st.s.config.callsign) {
    st.dev.screen.print(std::string(1, c));
    writeByte(st, c);
    waitTicks(st, st.tx.pacingTicks());
  }
  st.dev.screen.printLine("");
  writeByte(st, kCR);
  tx(st).callsignTick = st.dev.clock.ticks();
  logEvent(st, "identification sent (automatic, after " + std::to_string(minutes) +
                   " minutes of transmission)");
}

}  // namespace

void writeText(Station& st, const std::string& text) {
  for (char c : text) writeByte(st, c);
}

void sendChatKeys(Station& st, const std::string& keys) {
  for (char c : keys) {
    writeByte(st, c);
    if (c == kCR) identifyIfDue(st);
  }
}

void sendSetup(Station& st) {
  writeLine(st, "ECHO OFF");
  writeLine(st, "EAS OFF");
}

void pauseInput(Station& st) {
  tx(st).flowPaused = true;
  writeByte(st, kDC3);
}

void resumeInput(Station& st) {
  tx(st).flowPaused = false;
  writeByte(st, kDC1);
}

void setPacing(Station& st, std::uint16_t ticks) { tx(st).pacingTicks = ticks; }

void sendLine(Station& st, const std::string& text) {
  for (char c : text) {
    st.dev.screen.print(std::string(1, c));
    if (!st.s.localLogin) writeByte(st, c);
    waitTicks(st, st.tx.pacingTicks());
  }
  st.dev.screen.printLine("");
  if (!st.s.localLogin) writeByte(st, kCR);
  // A line of the station's own that names it is an identification too.
  if (st.tx.transmitting() && !st.s.config.callsign.empty() &&
      text.find(st.s.config.callsign) != std::string::npos)
    tx(st).callsignTick = st.dev.clock.ticks();
  identifyIfDue(st);
}

void sendPaced(Station& st, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!st.s.localLogin) writeByte(st, c);
    if (c != kLF) st.dev.screen.print(std::string(1, c));
    waitTicks(st, st.tx.pacingTicks());
    // A line ends at a line feed, or at a carriage return that no line feed follows.
    if (c == kLF || (c == kCR && (i + 1 == bytes.size() || bytes[i + 1] != kLF))) identifyIfDue(st);
  }
}

std::uint32_t identifyIntervalTicks(int minutes) {
  // 1193180/65536 ticks a second.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(minutes) * 60 * 1193180 / 65536);
}

std::string headerLine(const StationConfig& config) {
  return "::: De " + config.callsign + " VOK :::";
}

void startTransmission(Station& st) {
  Screen& screen = st.dev.screen;
  if (st.s.localLogin) {
    screen.printLine("");
    screen.printLine("");
    return;
  }
  // A second key-up while keyed goes on with the same transmission.
  if (!st.tx.transmitting()) tx(st).keyUpTick = st.dev.clock.ticks();
  tx(st).transmitting = true;
  writeLine(st, "x");
  waitSeconds(st, 6);
  for (int i = 0; i < 2; ++i) {
    screen.printLine("");
    writeLine(st, "");
  }
  sendLine(st, headerLine(st.s.config));
  tx(st).callsignTick = st.dev.clock.ticks();
  for (int i = 0; i < 2; ++i) {
    screen.printLine("");
    writeLine(st, "");
  }
}

void endTransmission(Station& st) {
  if (st.s.localLogin) {
    st.dev.screen.printLine("");
    return;
  }
  tx(st).transmitting = false;
  waitSeconds(st, 1);
  st.dev.screen.printLine("");
  writeLine(st, "");
  writeLine(st, std::string(1, kCtrlD));
}

void leaveReceiving(Station& st) {
  if (st.dev.serial == nullptr) return;
  try {
    if (st.tx.flowPaused()) writeByte(st, kDC1);
    if (st.tx.transmitting()) {
      writeByte(st, kCtrlD);
      writeByte(st, kCR);
    }
  } catch (const Failure&) {
    // The controller is gone; nothing more can be done for it.
  }
}

void takeUpAgain(Station& st) {
  if (st.dev.serial == nullptr) return;
  if (st.tx.transmitting()) writeLine(st, "x");
  if (st.tx.flowPaused()) writeByte(st, kDC3);
}

void lineClosed(Station& st) {
  tx(st).transmitting = false;
  tx(st).flowPaused = false;
}

void releaseAtStart(Station& st) {
  writeByte(st, kDC1);
  writeByte(st, kCtrlD);
  writeByte(st, kCR);
}

std::uint32_t transmittingSince(const Station& st) { return st.tx.keyUpTick(); }

std::uint32_t ticksTransmitting(Station& st) {
  return st.tx.transmitting() ? ticksSince(st.tx.keyUpTick(), st.dev.clock.ticks()) : 0;
}

std::uint32_t ticksSinceCallsign(Station& st) {
  return ticksSince(st.tx.callsignTick(), st.dev.clock.ticks());
}

std::size_t charsWaiting(Station& st) { return st.dev.serial->charsWaiting(); }

char readChar(Station& st) {
  for (;;) {
    try {
      return static_cast<char>(st.dev.serial->readChar());
    } catch (const Failure& f) {
      // A damaged character: the trap's rule is to make the read again.
      if (f.code != code::kDeviceIO) throw;
    }
  }
}

}  // namespace vok
