// SPDX-License-Identifier: GPL-3.0-or-later
#include "idle/idle_monitor.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "state/session_log.h"
#include "station/wait_loop.h"

namespace vok {

StateId exitScreen(Station& st) {
  st.step = Location::ExitScreen;
  st.log.record("stop: Ctrl-E at the console");
  Screen& screen = st.dev.screen;
  screen.clear();
  screen.printLine("Thanks for using VOK232!");
  screen.printLine("");
  screen.printLine("VOK232 for Linux, by its developers and the stations that run it.");
  screen.printLine("");
  screen.printLine("Questions and reports: see the README that came with the station,");
  screen.printLine("or call the SysOp who set this station up.");
  screen.printLine("");
  screen.printLine("Enjoy!");
  st.exitStatus = 0;
  return StateId::End;
}

bool isLogon(const std::string& commandLine, const std::string& trigger) {
  return commandLine.substr(0, 6) == trigger;
}

StateId idleScreen(Station& st) {
  Screen& screen = st.dev.screen;
  screen.clear();
  screen.printLine("** VOK232 **");
  screen.printLine("");
  screen.printLine("Ctrl-A: Local Login");
  screen.printLine("Ctrl-B: Force ID");
  screen.printLine("Ctrl-E: Exit");
  screen.printLine("");
  return StateId::IdleReset;
}

StateId idleReset(Station& st) {
  SessionState& s = st.s;
  s.activity = Activity::Idle;
  clearLineState(s);
  s.localLogin = false;
  st.dev.screen.printLine("");
  st.dev.screen.printLine("Waiting For Logon...");
  st.dev.screen.printLine("");
  st.step = Location::IdleSetup;
  st.controller.sendSetup();
  return StateId::Monitor;
}

namespace {

// The monitor's pass: the SysOp's keys go to the controller, the air to the screen, and
// every line that ends is tested for the logon word.
class Monitor : public WaitState {
 public:
  explicit Monitor(Station& st) : st_(st), s_(st.s) {
    keyStep = Location::MonitorKey;
    charStep = Location::MonitorRead;
  }

  Turn onKey(const std::string& key) override {
    if (key == std::string(1, kCtrlA)) {
      s_.commandLine = s_.logonTrigger;
      s_.localLogin = true;
      return lineEnded();
    }
    if (key == std::string(1, kCtrlE)) return Turn::leaveFor(StateId::ExitScreen);
    if (key == std::string(1, kCtrlB)) {
      s_.localLogin = false;
      return Turn::leaveFor(StateId::Identify);
    }
    st_.controller.writeText(key);
    if (key == std::string(1, kCR)) return lineEnded();
    s_.commandLine += key;
    s_.lastKey.clear();
    return Turn::goOn();
  }

  Turn onChar(char c) override {
    if (c != kCR) s_.commandLine += c;
    if (c == kCR || c == kLF) {
      s_.localLogin = false;
      return lineEnded();
    }
    if (s_.commandLine.size() > kMaxLine) s_.commandLine.clear();
    return Turn::goOn();
  }

 private:
  Turn lineEnded() {
    // The logon test sets the pace of the coming login.
    st_.controller.setPacing(s_.localLogin ? 1 : 2);
    if (isLogon(s_.commandLine, s_.logonTrigger)) return Turn::leaveFor(StateId::Login);
    s_.commandLine.clear();
    return Turn::passOver();
  }

  Station& st_;
  SessionState& s_;
};

}  // namespace

StateId monitor(Station& st) {
  Monitor state(st);
  return runWait(st, state);
}

}  // namespace vok
