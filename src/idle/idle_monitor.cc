// SPDX-License-Identifier: GPL-3.0-or-later
#include "idle/idle_monitor.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "state/session_log.h"
#include "station/control_requests.h"
#include "station/wait_loop.h"

namespace vok {

// Ctrl-E leads here from the line wait as well as from the monitor, so nothing on this path may
// use the serial line, which can be closed by then.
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

// The comparison is exact, case and blanks included: with the trigger "ABCDEF", the line "ABCDEF
// 1" matches and " ABCDEF" does not. A trigger longer than six characters can never match.
bool isLogon(const std::string& commandLine, const std::string& trigger) {
  return commandLine.substr(0, 6) == trigger;
}

StateId idleScreen(Screen& screen, bool offAir) {
  screen.clear();
  screen.printLine("** VOK232 **");
  screen.printLine("");
  screen.printLine("Ctrl-A: Local Login");
  screen.printLine("Ctrl-B: Force ID");
  screen.printLine("Ctrl-E: Exit");
  if (offAir) {
    screen.printLine("Ctrl-O: Back On The Air");
    screen.printLine("");
    screen.printLine("** OFF THE AIR: nothing is sent, no logon is answered **");
  }
  screen.printLine("");
  return StateId::IdleReset;
}

// The activity goes back to Idle before the setup is sent, because the error trap chooses its
// recovery by activity: a failure in sendSetup must not be taken for one of the session just
// ended.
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
      // The trigger itself stands in for a received line, so lineEnded finds a logon. localLogin
      // has to be set before that call, which reads it for the pacing and for the off-air test.
      s_.commandLine = s_.logonTrigger;
      s_.localLogin = true;
      return lineEnded();
    }
    if (key == std::string(1, kCtrlE)) return Turn::leaveFor(StateId::ExitScreen);
    if (key == std::string(1, kCtrlB)) {
      if (st_.controller.offAir()) {
        st_.dev.screen.printLine("");
        st_.dev.screen.printLine("Off the air: no identification (Ctrl-O: back on the air)");
        return Turn::passOver();
      }
      s_.localLogin = false;
      return Turn::leaveFor(StateId::Identify);
    }
    // Off the air, Ctrl-O puts the station back on; on the air it is a key like others.
    if (key == std::string(1, kCtrlO) && st_.controller.offAir()) {
      setAir(st_, true, "console", "Ctrl-O at the console");
      return Turn::leaveFor(StateId::IdleScreen);
    }
    // The key is written before the test for a carriage return, so the controller gets the line
    // end too.
    st_.controller.writeText(key);
    if (key == std::string(1, kCR)) return lineEnded();
    s_.commandLine += key;
    s_.lastKey.clear();
    return Turn::goOn();
  }

  Turn onChar(char c) override {
    // A line feed is stored but a carriage return is not. After CR LF the line feed therefore ends
    // a second line holding only itself, which fails the logon test and is cleared.
    if (c != kCR) s_.commandLine += c;
    if (c == kCR || c == kLF) {
      s_.localLogin = false;
      return lineEnded();
    }
    // Bounds a line that never ends. What follows the cut is tested as if it began a new line.
    if (s_.commandLine.size() > kMaxLine) s_.commandLine.clear();
    return Turn::goOn();
  }

 private:
  Turn lineEnded() {
    // The logon test sets the pace of the coming login.
    st_.controller.setPacing(s_.localLogin ? 1 : 2);
    const bool logon = isLogon(s_.commandLine, s_.logonTrigger);
    // Off the air only a local login passes. On this path commandLine keeps its text; otherwise it
    // is emptied for the next line.
    if (logon && !(st_.controller.offAir() && !s_.localLogin))
      return Turn::leaveFor(StateId::Login);
    s_.commandLine.clear();
    if (logon) {
      // Heard, but not answered: nothing may be sent.
      st_.log.record("logon not answered: off the air");
      st_.dev.screen.printLine("");
      st_.dev.screen.printLine("Logon not answered: off the air");
    }
    return Turn::passOver();
  }

 public:
  std::optional<Turn> onRequest(const ControlRequest& request, std::string& reply) override {
    if (request.verb != ControlVerb::Identify || st_.controller.offAir()) return std::nullopt;
    reply = "ok";
    s_.localLogin = false;
    st_.identifyAsked = "asked " + requestOrigin(request);
    return Turn::leaveFor(StateId::Identify);
  }

 private:
  Station& st_;
  SessionState& s_;
};

}  // namespace

// The line being gathered lives in the session state, not in this object, which holds only
// references.
StateId monitor(Station& st) {
  Monitor state(st);
  return runWait(st, state);
}

}  // namespace vok
