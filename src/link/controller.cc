// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/controller.h"

#include "base/chars.h"
#include "base/failure.h"
#include "link/tick_clock.h"

namespace vok {

Controller::Controller(const SessionState& session, const StationOptions& options, Screen& screen,
                       Clock& clock, Waiter& waiter, SessionLog& log, SerialPort* port,
                       SerialLine* line)
    : session_(session),
      options_(options),
      screen_(screen),
      clock_(clock),
      waiter_(waiter),
      log_(log),
      port_(port),
      line_(line) {}

void Controller::openLine(const SerialSettings& settings) {
  settings_ = settings;
  openLineAgain();
}

void Controller::openLineAgain() {
  closeLine();
  line_ = &port_->open(settings_);
  // A lock file someone else's thing stands in the place of: the line is the station's
  // all the same, and the log says why other programs see no lock file.
  if (const std::string note = port_->lockNote(); !note.empty()) log_.record(note);
}

void Controller::closeLine() {
  if (line_ != nullptr) port_->close();
  line_ = nullptr;
  transmitting_ = false;
  flowPaused_ = false;
}

void Controller::writeByte(char c) { line_->writeByte(static_cast<unsigned char>(c)); }

void Controller::writeLine(const std::string& text) {
  writeText(text);
  writeByte(kCR);
}

// At a line end of a transmission that has gone identifyMinutes without the callsign,
// "De <callsign>" as a line of its own, paced like the text around it.
void Controller::identifyIfDue() {
  const int minutes = options_.identifyMinutes;
  if (!transmitting_ || !toLine() || minutes <= 0) return;
  if (ticksSinceCallsign() < identifyIntervalTicks(minutes)) return;
  callsignTick_ = clock_.ticks();
  for (char c : "De " + session_.config.callsign) {
    screen_.print(std::string(1, c));
    writeByte(c);
    waitTicks(pacingTicks_);
  }
  screen_.printLine("");
  writeByte(kCR);
  callsignTick_ = clock_.ticks();
  log_.record("identification sent (automatic, after " + std::to_string(minutes) +
              " minutes of transmission)");
}

void Controller::writeText(const std::string& text) {
  for (char c : text) writeByte(c);
}

void Controller::sendChatKeys(const std::string& keys) {
  for (char c : keys) {
    writeByte(c);
    if (c == kCR) identifyIfDue();
  }
}

void Controller::sendSetup() {
  writeLine("ECHO OFF");
  writeLine("EAS OFF");
}

void Controller::pauseInput() {
  flowPaused_ = true;
  writeByte(kDC3);
}

void Controller::resumeInput() {
  flowPaused_ = false;
  writeByte(kDC1);
}

bool Controller::toLine() const { return !session_.localLogin && !offAir_; }

void Controller::sendLine(const std::string& text) {
  // Asked for each character: the station may go off the air between two of them.
  for (char c : text) {
    screen_.print(std::string(1, c));
    if (toLine()) writeByte(c);
    waitTicks(pacingTicks_);
  }
  screen_.printLine("");
  if (toLine()) writeByte(kCR);
  // A line of the station's own that names it is an identification too.
  const std::string& callsign = session_.config.callsign;
  if (transmitting_ && !callsign.empty() && text.find(callsign) != std::string::npos)
    callsignTick_ = clock_.ticks();
  identifyIfDue();
}

void Controller::sendPaced(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (toLine()) writeByte(c);
    if (c != kLF) screen_.print(std::string(1, c));
    waitTicks(pacingTicks_);
    // A line ends at a line feed, or at a carriage return that no line feed follows.
    if (c == kLF || (c == kCR && (i + 1 == bytes.size() || bytes[i + 1] != kLF))) identifyIfDue();
  }
}

std::uint32_t identifyIntervalTicks(int minutes) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(minutes) * 60 * kTickRateNumerator /
                                    kTickRateDenominator);
}

std::string headerLine(const StationConfig& config) {
  return "::: De " + config.callsign + " VOK :::";
}

void Controller::startTransmission() {
  // Off the air the station keys nothing: what it says goes to the screen, as in a local
  // login.
  if (!toLine()) {
    screen_.printLine("");
    screen_.printLine("");
    return;
  }
  // A second key-up while keyed goes on with the same transmission.
  if (!transmitting_) keyUpTick_ = clock_.ticks();
  transmitting_ = true;
  writeLine("x");
  waitSeconds(6);
  for (int i = 0; i < 2; ++i) {
    screen_.printLine("");
    writeLine("");
  }
  sendLine(headerLine(session_.config));
  callsignTick_ = clock_.ticks();
  for (int i = 0; i < 2; ++i) {
    screen_.printLine("");
    writeLine("");
  }
}

void Controller::endTransmission() {
  if (!toLine()) {
    screen_.printLine("");
    return;
  }
  transmitting_ = false;
  waitSeconds(1);
  screen_.printLine("");
  writeLine("");
  writeLine(std::string(1, kCtrlD));
}

void Controller::leaveReceiving() {
  if (line_ == nullptr) return;
  try {
    if (flowPaused_) writeByte(kDC1);
    if (transmitting_) {
      writeByte(kCtrlD);
      writeByte(kCR);
    }
  } catch (const Failure&) {
    // The controller is gone; nothing more can be done for it.
  }
}

void Controller::goOffAir() {
  offAir_ = true;
  if (line_ == nullptr) return;
  // At once, without the key-down's second: nothing more may go out.
  if (flowPaused_) {
    flowPaused_ = false;
    writeByte(kDC1);
  }
  if (transmitting_) {
    transmitting_ = false;
    writeByte(kCtrlD);
    writeByte(kCR);
  }
}

void Controller::betweenCharacters() {
  if (between_) between_();
}

void Controller::takeUpAgain() {
  if (line_ == nullptr) return;
  if (transmitting_) writeLine("x");
  if (flowPaused_) writeByte(kDC3);
}

void Controller::releaseAtStart() {
  writeByte(kDC1);
  writeByte(kCtrlD);
  writeByte(kCR);
}

std::uint32_t Controller::ticksTransmitting() {
  return transmitting_ ? ticksSince(keyUpTick_, clock_.ticks()) : 0;
}

std::uint32_t Controller::ticksSinceCallsign() { return ticksSince(callsignTick_, clock_.ticks()); }

std::size_t Controller::charsWaiting() { return line_->charsWaiting(); }

char Controller::readChar() {
  for (;;) {
    try {
      return static_cast<char>(line_->readChar());
    } catch (const Failure& f) {
      // A damaged character: the trap's rule is to make the read again.
      if (f.code != code::kDeviceIO) throw;
    }
  }
}

void Controller::waitFor(std::uint32_t ticks) {
  const std::uint64_t start = clock_.dayNanos();
  const std::uint64_t end = tickBoundaryAfter(start, ticks);
  for (;;) {
    std::uint64_t now = clock_.dayNanos();
    if (now < start) now += kNanosPerDay;  // past midnight
    if (now >= end) return;
    waiter_.sleepNanos(end - now);
    betweenCharacters();
  }
}

void Controller::waitTicks(std::uint16_t n) {
  if (n != 0) waitFor(n);
}

void Controller::waitSeconds(std::uint16_t n) {
  if (n != 0) waitFor(static_cast<std::uint32_t>(n) * 18u);
}

}  // namespace vok
