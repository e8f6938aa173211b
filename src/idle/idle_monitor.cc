#include "idle/idle_monitor.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "link/loop_pause.h"
#include "state/session_log.h"

namespace vok {

StateId exitScreen(Station& st) {
  logEvent(st, "stop: Ctrl-E at the console");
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
  sendSetup(st);
  return StateId::Monitor;
}

StateId monitor(Station& st) {
  SessionState& s = st.s;
  Screen& screen = st.dev.screen;
  LoopPause pause(st.dev.waiter);
  for (;;) {
    st.step = Location::MonitorKey;
    readKeyShown(st);
    const bool keyPressed = !s.lastKey.empty();
    bool lineEnded = false;
    if (s.lastKey == std::string(1, kCtrlA)) {
      s.commandLine = s.logonTrigger;
      s.localLogin = true;
      lineEnded = true;
    } else if (s.lastKey == std::string(1, kCtrlE)) {
      st.step = Location::ExitScreen;
      return exitScreen(st);
    } else if (s.lastKey == std::string(1, kCtrlB)) {
      s.localLogin = false;
      return StateId::Identify;
    } else {
      writeText(st, s.lastKey);
      if (s.lastKey == std::string(1, kCR))
        lineEnded = true;
      else
        s.commandLine += s.lastKey;
    }

    bool received = false;
    if (!lineEnded) {
      s.lastKey.clear();
      st.step = Location::MonitorRead;
      while (!lineEnded && charsWaiting(st) > 0) {
        received = true;
        const char c = readChar(st);
        s.lastChar = std::string(1, c);
        if (c != kLF) screen.print(s.lastChar);
        if (c != kCR) s.commandLine += c;
        if (c == kCR || c == kLF) {
          s.localLogin = false;
          lineEnded = true;
        } else if (s.commandLine.size() > kMaxLine) {
          s.commandLine.clear();
        }
      }
    }

    if (lineEnded) {
      // The logon test sets the pace of the coming login.
      s.pacingTicks = s.localLogin ? 1 : 2;
      if (isLogon(s.commandLine, s.logonTrigger)) return StateId::Login;
      s.commandLine.clear();
    } else if (!keyPressed && !received) {
      pause.pause();
    }
  }
}

}  // namespace vok
