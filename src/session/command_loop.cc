// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/command_loop.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "messages/upload.h"
#include "session/dispatcher.h"
#include "state/session_log.h"
#include "station/wait_loop.h"

namespace vok {

namespace {

void resetLine(SessionState& s) {
  clearLineState(s);
  s.idleCount = 0;
  s.activity = Activity::Idle;
}

std::string when(Clock& clock) { return clock.timeText() + " UTC on " + clock.dateText(); }

}  // namespace

std::string promptLine(const StationConfig& config) {
  return "De " + config.callsign + " VOK: Next?";
}

StateId login(Station& st) {
  SessionState& s = st.s;
  st.log.record(s.localLogin ? "logon local" : "logon remote");
  // A name taken in an earlier login is another caller's: no reply of this one names it.
  s.currentName.clear();
  st.answerTaken = false;
  st.step = Location::LoginSetup;
  st.controller.sendSetup();
  st.controller.startTransmission();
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
    st.controller.sendLine(line);
  return StateId::PromptKeyDown;
}

StateId promptStep(Controller& controller, Location& step, const StationConfig& config) {
  step = Location::PromptStep;
  controller.sendLine("");
  controller.sendLine("");
  controller.sendLine(promptLine(config));
  return StateId::PromptKeyDown;
}

StateId promptKeyDown(Controller& controller, Location& step, SessionState& s) {
  step = Location::PromptStep;
  controller.endTransmission();
  resetLine(s);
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
    // The wait loop gets a pointer to the session's own counter, so its counting and the increment
    // in onKey add up in one place.
    count = &s_.idleCount;
    limit = kLoginTimeoutPasses;
  }

  Turn onKey(const std::string& key) override {
    // An ignored line ends the pass uncounted.
    if (key == std::string(1, kCR)) return lineEnded();
    s_.commandLine += key;
    // A key counts as a pass as well, so the limit can be reached here and must be tested here
    // too. The comparison is for equality, which works because the count rises by one at a time.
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
    if (auto next = dispatch(st_, s_.commandLine)) return Turn::leaveFor(*next);
    s_.commandLine.clear();  // no command: the line is dropped
    return Turn::passOver();
  }

  Station& st_;
  SessionState& s_;
};

}  // namespace

StateId commandWait(Station& st) {
  // This object lives for one wait only, but it works on the session's command line and count by
  // reference, so nothing is lost with it.
  CommandWait state(st);
  return runWait(st, state);
}

StateId exitSignOff(Station& st, const std::string& /*commandLine*/) {
  SessionState& s = st.s;
  st.log.record("sign-off");
  st.step = Location::ExitSignOff;
  st.controller.startTransmission();
  st.controller.sendLine("De " + s.config.callsign + " VOK");
  st.controller.sendLine("");
  st.controller.sendLine("Thank you for checking in.");
  st.controller.sendLine("");
  st.controller.sendLine(s.config.callsign + " VOK Off at " + when(st.dev.clock));
  st.controller.endTransmission();
  clearLineState(s);
  s.idleCount = 0;
  return StateId::IdleScreen;
}

StateId timeoutSignOff(Station& st) {
  const std::string& call = st.s.config.callsign;
  st.log.record("timeout");
  st.step = Location::TimeoutSignOff;
  st.controller.startTransmission();
  st.controller.sendLine("** TIMEOUT **");
  st.controller.sendLine("");
  st.controller.sendLine("73 De " + call + " VOK");
  st.controller.sendLine("");
  st.controller.sendLine(call + " VOK Off At " + when(st.dev.clock));
  st.controller.endTransmission();
  return StateId::IdleScreen;
}

namespace {

// What a session that ends from afar leaves behind: an upload closed with its whole
// lines, the controller's input running, the state of a session between commands.
void stopWhereItIs(Station& st, const std::string& why) {
  cutOffUpload(st, why);
  if (st.controller.flowPaused()) st.controller.resumeInput();
  resetLine(st.s);
}

}  // namespace

StateId endSession(Station& st) {
  st.step = Location::SessionEnd;
  stopWhereItIs(st, "the SysOp, who ended the session");
  return exitSignOff(st, "");
}

StateId dropCaller(Station& st) {
  st.step = Location::CallerDropped;
  stopWhereItIs(st, "the station going off the air");
  st.log.record("caller dropped: the station is off the air");
  st.dev.screen.printLine("");
  st.dev.screen.printLine("** Caller dropped: the station is off the air **");
  return StateId::IdleScreen;
}

}  // namespace vok
