// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/command_loop.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "link/wait_loop.h"
#include "session/dispatcher.h"
#include "state/session_log.h"

namespace vok {

namespace {

void resetLine(SessionState& s) {
  clearLineState(s);
  s.idleCount = 0;
  s.activity = Activity::Idle;
}

std::string when(Station& st) {
  return st.dev.clock.timeText() + " UTC on " + st.dev.clock.dateText();
}

}  // namespace

std::string promptLine(const StationConfig& config) {
  return "De " + config.callsign + " VOK: Next?";
}

StateId login(Station& st) {
  SessionState& s = st.s;
  logEvent(st, s.localLogin ? "logon local" : "logon remote");
  // A name taken in an earlier login is another caller's: no reply of this one names it.
  s.currentName.clear();
  st.step = Location::LoginSetup;
  sendSetup(st);
  startTransmission(st);
  resetLine(s);
  st.dev.speaker.beep();
  Screen& screen = st.dev.screen;
  screen.printLine("");
  screen.printLine("");
  screen.printLine("User Just Logged In...");
  screen.printLine("");
  st.step = Location::LoginBanner;
  const std::string& call = s.config.callsign;
  st.logonTime = st.dev.clock.timeText();
  st.logonDate = st.dev.clock.dateText();
  for (const std::string& line :
       {call + " VOK Online at " + st.logonTime + " UTC on " + st.logonDate, std::string(),
        std::string("Type: .HELP for Commands"), std::string("      .EXIT to logout"),
        std::string(), std::string("New Users: Type .READ HELP"), std::string(),
        std::string("Begin and end all commands with AT LEAST one CR/LF."), std::string(),
        promptLine(s.config)})
    sendLine(st, line);
  return StateId::PromptKeyDown;
}

StateId promptStep(Station& st) {
  st.step = Location::PromptStep;
  sendLine(st, "");
  sendLine(st, "");
  sendLine(st, promptLine(st.s.config));
  return StateId::PromptKeyDown;
}

StateId promptKeyDown(Station& st) {
  st.step = Location::PromptStep;
  endTransmission(st);
  resetLine(st.s);
  return StateId::CommandWait;
}

namespace {

// The command wait's pass: keys and received characters make the command line, each
// line that ends goes to the dispatcher, and a user silent for kLoginTimeoutPasses
// counted passes is signed off.
class CommandWait : public WaitState {
 public:
  explicit CommandWait(Station& st) : st_(st), s_(st.s) {
    keyStep = Location::CommandRead;
    charStep = Location::CommandRead;
    count = &s_.idleCount;
    limit = kLoginTimeoutPasses;
  }

  Turn onKey(const std::string& key) override {
    // An ignored line ends the pass uncounted.
    if (key == std::string(1, kCR)) return lineEnded();
    s_.commandLine += key;
    if (++s_.idleCount == kLoginTimeoutPasses) return Turn::leaveFor(StateId::TimeoutSignOff);
    s_.lastKey.clear();
    return Turn::goOn();
  }

  Turn onChar(char c) override {
    if (c == kCR || c == kLF) return lineEnded();
    s_.commandLine += c;
    // An overlong line is cut back to a full stop, so it is still answered.
    if (s_.commandLine.size() > kMaxLine) s_.commandLine = ".";
    return Turn::goOn();
  }

 private:
  Turn lineEnded() {
    if (auto next = dispatch(st_)) return Turn::leaveFor(*next);
    return Turn::passOver();
  }

  Station& st_;
  SessionState& s_;
};

}  // namespace

StateId commandWait(Station& st) {
  CommandWait state(st);
  return runWait(st, state);
}

StateId exitSignOff(Station& st) {
  SessionState& s = st.s;
  logEvent(st, "sign-off");
  st.step = Location::ExitSignOff;
  startTransmission(st);
  sendLine(st, "De " + s.config.callsign + " VOK");
  sendLine(st, "");
  sendLine(st, "Thank you for checking in.");
  sendLine(st, "");
  sendLine(st, s.config.callsign + " VOK Off at " + when(st));
  endTransmission(st);
  clearLineState(s);
  s.idleCount = 0;
  return StateId::IdleScreen;
}

StateId timeoutSignOff(Station& st) {
  const std::string& call = st.s.config.callsign;
  logEvent(st, "timeout");
  st.step = Location::TimeoutSignOff;
  startTransmission(st);
  sendLine(st, "** TIMEOUT **");
  sendLine(st, "");
  sendLine(st, "73 De " + call + " VOK");
  sendLine(st, "");
  sendLine(st, call + " VOK Off At " + when(st));
  endTransmission(st);
  return StateId::IdleScreen;
}

}  // namespace vok
