/*
 * Frames and paces what the station sends to the controller. A reply runs through
 * startTransmission, sendLine for each line, then endTransmission. Each of them reads localLogin
 * afresh, so it must keep its value from key-up to key-down, or a keyed transmitter would not get
 * its Ctrl-D.
 */
#include "link/controller_link.h"

#include "link/tick_clock.h"
#include "state/chars.h"
#include "state/failure.h"

namespace vok {

void writeText(Station& st, const std::string& text) {
  for (char c : text) st.dev.serial->writeByte(static_cast<unsigned char>(c));
}

void writeLine(Station& st, const std::string& text) {
  writeText(st, text);
  st.dev.serial->writeByte(static_cast<unsigned char>(kCR));
}

const std::string& readKeyShown(Station& st) {
  st.s.lastKey = st.dev.keyboard.readKey();
  st.dev.screen.print(st.s.lastKey);
  return st.s.lastKey;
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

void sendSetup(Station& st) {
  writeLine(st, "ECHO OFF");
  writeLine(st, "EAS OFF");
}

void sendLine(Station& st, const std::string& text) {
  for (char c : text) {
    st.dev.screen.print(std::string(1, c));
    if (!st.s.localLogin) st.dev.serial->writeByte(static_cast<unsigned char>(c));
    // The wait applies to a local login too. At 2 ticks a character, a line of 10 characters takes
    // about 20 ticks, a little over a second.
    waitTicks(st, st.s.pacingTicks);
  }
  st.dev.screen.printLine("");
  if (!st.s.localLogin) st.dev.serial->writeByte(static_cast<unsigned char>(kCR));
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
  // Set before the first write, so the flag already stands if a write fails during key-up.
  st.s.transmitting = true;
  writeLine(st, "x");
  // 6 * 18 = 108 ticks pass before anything follows the transmit command.
  waitSeconds(st, 6);
  for (int i = 0; i < 2; ++i) {
    screen.printLine("");
    writeLine(st, "");
  }
  sendLine(st, headerLine(st.s.config));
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

}  // namespace vok
