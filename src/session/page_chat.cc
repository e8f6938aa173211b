#include "session/page_chat.h"

#include "base/chars.h"
#include "link/controller.h"
#include "link/loop_pause.h"
#include "state/session_log.h"

namespace vok {

namespace {

constexpr int kSweeps = 5;

StateId noAnswer(Station& st) {
  SessionState& s = st.s;
  logEvent(st, "page not answered");
  st.step = Location::PageReply;
  sendLine(st,
           "== Sorry, " + s.config.sysopName + " did not answer.  Try later or .WRITE a Message.");
  sendLine(st, "");
  clearLineState(s);
  return StateId::PromptStep;
}

StateId chat(Station& st) {
  SessionState& s = st.s;
  Screen& screen = st.dev.screen;
  logEvent(st, "page answered: chat");
  screen.printLine("");
  screen.printLine("Type CTRL-A To End...");
  screen.printLine("");
  LoopPause pause(st.dev.waiter);
  for (;;) {
    st.step = Location::ChatKey;
    s.lastKey = st.dev.keyboard.readKey();
    if (s.lastKey == std::string(1, kCtrlA)) return StateId::PromptStep;
    screen.print(s.lastKey);
    // The SysOp's keys go out as typed, unpaced, local login or not.
    sendChatKeys(st, s.lastKey);
    st.step = Location::ChatRead;
    bool received = false;
    while (charsWaiting(st) > 0) {
      received = true;
      const char c = readChar(st);
      if (c != kLF) screen.print(std::string(1, c));
    }
    if (s.lastKey.empty() && !received) pause.pause();
  }
}

}  // namespace

void notifySysop(Station& st) {
  const SessionState& s = st.s;
  // A local login is the SysOp at the keyboard already: nobody to tell.
  if (st.options.pageCommand.empty() || st.dev.commands == nullptr || s.localLogin) return;
  const std::string trouble =
      st.dev.commands->start(st.options.pageCommand, {{"VOK232_CALLSIGN", s.config.callsign},
                                                      {"VOK232_SYSOP", s.config.sysopName},
                                                      {"VOK232_LOGON_TIME", st.logonTime},
                                                      {"VOK232_LOGON_DATE", st.logonDate}});
  if (!trouble.empty()) st.dev.screen.printLine("Page command not run: " + trouble);
}

void soundCall(Speaker& speaker, const std::function<void()>& betweenTones) {
  for (int sweep = 0; sweep < kSweeps; ++sweep)
    for (int hertz = 100; hertz <= 1000; hertz += 100) {
      speaker.tone(hertz, 1);
      if (betweenTones) betweenTones();
    }
}

StateId pageSysop(Station& st) {
  SessionState& s = st.s;
  notifySysop(st);  // first, so the SysOp's phone rings while the station keys up
  st.step = Location::PageReply;
  startTransmission(st);
  sendLine(st, "== QRX Please");
  sendLine(st, "== Paging " + s.config.sysopName);
  st.step = Location::PageCall;
  // The call lasts about three seconds. Between its tones a wait of no length takes in
  // what arrived, as any wait does, and so notices a device that went away meanwhile.
  soundCall(st.dev.speaker, [&st] { st.dev.waiter.sleepNanos(0); });
  st.dev.screen.printLine("Press <SPACE> To Chat...");
  st.step = Location::PageWait;
  LoopPause pause(st.dev.waiter);
  for (;;) {
    s.lastKey = st.dev.keyboard.readKey();
    if (++s.idleCount == kPageGiveUpPasses) return noAnswer(st);
    if (s.lastKey.empty()) {
      pause.pause(s.idleCount, kPageGiveUpPasses);
      continue;
    }
    if (s.lastKey == std::string(1, kSpace)) return chat(st);
    return noAnswer(st);
  }
}

}  // namespace vok
