#include "session/command_loop.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "link/loop_pause.h"
#include "session/dispatcher.h"
#include "state/session_log.h"

namespace vok {

namespace {

void resetLine(SessionState& s) {
  clearLineState(s);
  s.uploadLine.clear();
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
  return promptKeyDown(st);
}

StateId promptKeyDown(Station& st) {
  st.step = Location::PromptStep;
  endTransmission(st);
  resetLine(st.s);
  return StateId::CommandWait;
}

StateId commandWait(Station& st) {
  SessionState& s = st.s;
  Screen& screen = st.dev.screen;
  LoopPause pause(st.dev.waiter);
  for (;;) {
    st.step = Location::CommandRead;
    readKeyShown(st);
    const bool keyPressed = !s.lastKey.empty();
    if (s.lastKey == std::string(1, kCR)) {
      if (auto next = dispatch(st)) return *next;
      continue;  // an ignored line: this pass is not counted
    }
    s.commandLine += s.lastKey;
    if (++s.idleCount == kLoginTimeoutPasses) return StateId::TimeoutSignOff;

    s.lastKey.clear();
    bool received = false;
    bool dispatched = false;
    while (!dispatched && charsWaiting(st) > 0) {
      received = true;
      const char c = readChar(st);
      s.lastChar = std::string(1, c);
      if (c != kLF) screen.print(s.lastChar);
      if (c == kCR || c == kLF) {
        if (auto next = dispatch(st)) return *next;
        dispatched = true;
      } else {
        s.commandLine += c;
        // An overlong line is cut back to a full stop, so it is still answered.
        if (s.commandLine.size() > kMaxLine) s.commandLine = ".";
      }
    }
    if (!keyPressed && !received) pause.pause(s.idleCount, kLoginTimeoutPasses);
  }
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
