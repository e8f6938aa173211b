// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/page_chat.h"

#include <utility>

#include "base/chars.h"
#include "link/controller.h"
#include "state/session_log.h"
#include "station/wait_loop.h"

namespace vok {

namespace {

constexpr int kSweeps = 5;

StateId noAnswer(Station& st) {
  SessionState& s = st.s;
  st.log.record("page not answered");
  st.step = Location::PageReply;
  st.controller.sendLine("== Sorry, " + s.config.sysopName +
                         " did not answer.  Try later or .WRITE a Message.");
  st.controller.sendLine("");
  clearLineState(s);
  return StateId::PromptStep;
}

// The page wait's pass: SPACE opens the chat, any other key or the end of the wait
// gives the refusal. Received characters wait in the ring meanwhile.
class PageWait : public WaitState {
 public:
  explicit PageWait(Station& st) : st_(st), s_(st.s) {
    keyStep = Location::PageWait;
    charStep = Location::PageWait;
    showKeys = false;
    readsLine = false;
    count = &s_.idleCount;
    limit = kPageGiveUpPasses;
  }

  Turn onKey(const std::string& key) override {
    // Answered from afar while the page was still being sent.
    if (std::exchange(st_.answerTaken, false)) return Turn::leaveFor(StateId::Chat);
    if (++s_.idleCount == kPageGiveUpPasses) return Turn::leaveFor(noAnswer(st_));
    if (key.empty()) return Turn::goOn();
    if (key == std::string(1, kSpace)) return Turn::leaveFor(StateId::Chat);
    return Turn::leaveFor(noAnswer(st_));
  }

  // "answer" from afar is SPACE.
  std::optional<Turn> onRequest(const ControlRequest& request, std::string& reply) override {
    if (request.verb != ControlVerb::Answer) return std::nullopt;
    reply = "ok";
    return Turn::leaveFor(StateId::Chat);
  }

 private:
  Station& st_;
  SessionState& s_;
};

// The chat's pass: the SysOp's keys go out as typed, unpaced, local login or not, and
// what the air brings is shown; Ctrl-A ends the chat.
class Chat : public WaitState {
 public:
  explicit Chat(Station& st) : st_(st) {
    keyStep = Location::ChatKey;
    charStep = Location::ChatRead;
    showKeys = false;
  }

  Turn onKey(const std::string& key) override {
    if (key == std::string(1, kCtrlA)) return Turn::leaveFor(StateId::PromptStep);
    st_.dev.screen.print(key);
    st_.controller.sendChatKeys(key);
    return Turn::goOn();
  }

  // A chat line from afar goes as its keys and a carriage return would; end-chat is
  // Ctrl-A.
  std::optional<Turn> onRequest(const ControlRequest& request, std::string& reply) override {
    if (request.verb == ControlVerb::EndChat) {
      reply = "ok";
      return Turn::leaveFor(StateId::PromptStep);
    }
    if (request.verb != ControlVerb::Chat) return std::nullopt;
    const std::string keys = request.text + std::string(1, kCR);
    st_.dev.screen.print(keys);
    st_.controller.sendChatKeys(keys);
    reply = "ok";
    return Turn::goOn();
  }

 private:
  Station& st_;
};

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

StateId pageSysop(Station& st, const std::string& /*commandLine*/) {
  SessionState& s = st.s;
  st.answerTaken = false;
  notifySysop(st);  // first, so the SysOp's phone rings while the station keys up
  st.step = Location::PageReply;
  st.controller.startTransmission();
  st.controller.sendLine("== QRX Please");
  st.controller.sendLine("== Paging " + s.config.sysopName);
  st.step = Location::PageCall;
  // The call lasts about three seconds. Between its tones a wait of no length takes in
  // what arrived, as any wait does, and so notices a device that went away meanwhile;
  // the SysOp's requests from afar are taken there too.
  soundCall(st.dev.speaker, [&st] {
    st.dev.waiter.sleepNanos(0);
    st.controller.betweenCharacters();
  });
  st.dev.screen.printLine("Press <SPACE> To Chat...");
  return StateId::PageWait;
}

StateId pageWait(Station& st) {
  PageWait state(st);
  return runWait(st, state);
}

StateId chat(Station& st) {
  Screen& screen = st.dev.screen;
  st.log.record("page answered: chat");
  screen.printLine("");
  screen.printLine("Type CTRL-A To End...");
  screen.printLine("");
  Chat state(st);
  return runWait(st, state);
}

}  // namespace vok
