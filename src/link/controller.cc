#include "link/controller.h"

#include "base/chars.h"
#include "base/failure.h"
#include "link/tick_clock.h"

namespace vok {

namespace {

void writeByte(Station& st, char c) { st.dev.serial->writeByte(static_cast<unsigned char>(c)); }

void writeLine(Station& st, const std::string& text) {
  writeText(st, text);
  writeByte(st, kCR);
}

}  // namespace

void writeText(Station& st, const std::string& text) {
  for (char c : text) writeByte(st, c);
}

void sendSetup(Station& st) {
  writeLine(st, "ECHO OFF");
  writeLine(st, "EAS OFF");
}

void pauseInput(Station& st) {
  st.s.flowPaused = true;
  writeByte(st, kDC3);
}

void resumeInput(Station& st) {
  st.s.flowPaused = false;
  writeByte(st, kDC1);
}

void sendLine(Station& st, const std::string& text) {
  for (char c : text) {
    st.dev.screen.print(std::string(1, c));
    if (!st.s.localLogin) writeByte(st, c);
    waitTicks(st, st.s.pacingTicks);
  }
  st.dev.screen.printLine("");
  if (!st.s.localLogin) writeByte(st, kCR);
}

void sendPaced(Station& st, const std::string& bytes) {
  for (char c : bytes) {
    if (!st.s.localLogin) writeByte(st, c);
    if (c != kLF) st.dev.screen.print(std::string(1, c));
    waitTicks(st, st.s.pacingTicks);
  }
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
  if (!st.s.transmitting) st.s.keyUpTick = st.dev.clock.ticks();
  st.s.transmitting = true;
  writeLine(st, "x");
  waitSeconds(st, 6);
  for (int i = 0; i < 2; ++i) {
    screen.printLine("");
    writeLine(st, "");
  }
  sendLine(st, headerLine(st.s.config));
  st.s.callsignTick = st.dev.clock.ticks();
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
  st.s.transmitting = false;
  waitSeconds(st, 1);
  st.dev.screen.printLine("");
  writeLine(st, "");
  writeLine(st, std::string(1, kCtrlD));
}

void leaveReceiving(Station& st) {
  if (st.dev.serial == nullptr) return;
  try {
    if (st.s.flowPaused) writeByte(st, kDC1);
    if (st.s.transmitting) {
      writeByte(st, kCtrlD);
      writeByte(st, kCR);
    }
  } catch (const Failure&) {
    // The controller is gone; nothing more can be done for it.
  }
}

std::uint32_t transmittingSince(const Station& st) { return st.s.keyUpTick; }

std::uint32_t ticksTransmitting(Station& st) {
  return st.s.transmitting ? ticksSince(st.s.keyUpTick, st.dev.clock.ticks()) : 0;
}

std::uint32_t ticksSinceCallsign(Station& st) {
  return ticksSince(st.s.callsignTick, st.dev.clock.ticks());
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
