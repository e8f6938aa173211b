/*
 * Calls the SysOp to the console for a remote user and, if the SysOp accepts, relays typing both
 * ways. The page tells the user to wait, sounds the call, then polls the keyboard: a space opens
 * the chat, while another key or the give-up count sends an apology. Both outcomes lead back to
 * the prompt step.
 */
#include "service/page_chat.h"

#include "base/chars.h"
#include "link/controller.h"

namespace vok {

namespace {

constexpr int kSweeps = 5;

StateId noAnswer(Station& st) {
  SessionState& s = st.s;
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
  screen.printLine("");
  screen.printLine("Type CTRL-A To End...");
  screen.printLine("");
  for (;;) {
    st.step = Location::ChatKey;
    s.lastKey = st.dev.keyboard.readKey();
    // Tested before the key is shown or sent, so the ending key reaches neither screen nor line.
    if (s.lastKey == std::string(1, kCtrlA)) return StateId::PromptStep;
    screen.print(s.lastKey);
    // The SysOp's keys go out as typed, unpaced, local login or not.
    writeText(st, s.lastKey);
    st.step = Location::ChatRead;
    bool received = false;
    while (charsWaiting(st) > 0) {
      received = true;
      const char c = readChar(st);
      if (c != kLF) screen.print(std::string(1, c));
    }
    // The pass pauses only when both sides were quiet, so a running conversation is relayed
    // without added delay.
    if (s.lastKey.empty() && !received) st.dev.waiter.pausePass();
  }
}

}  // namespace

// Five sweeps of ten pitches make 50 tones of one unit, about 55 ms each, or some 2.7 seconds.
// Each tone waits for the one before it, so the call returns while the last still sounds.
void soundCall(Speaker& speaker) {
  for (int sweep = 0; sweep < kSweeps; ++sweep)
    for (int hertz = 100; hertz <= 1000; hertz += 100) speaker.tone(hertz, 1);
}

StateId pageSysop(Station& st) {
  SessionState& s = st.s;
  st.step = Location::PageReply;
  startTransmission(st);
  sendLine(st, "== QRX Please");
  sendLine(st, "== Paging " + s.config.sysopName);
  st.step = Location::PageCall;
  soundCall(st.dev.speaker);
  st.dev.screen.printLine("Press <SPACE> To Chat...");
  st.step = Location::PageWait;
  for (;;) {
    s.lastKey = st.dev.keyboard.readKey();
    // The count rises before the key is looked at, so a space read on the very pass that reaches
    // the limit still gives no answer.
    if (++s.idleCount == kPageGiveUpPasses) return noAnswer(st);
    if (s.lastKey.empty()) {
      st.dev.waiter.pausePass();
      continue;
    }
    if (s.lastKey == std::string(1, kSpace)) return chat(st);
    return noAnswer(st);
  }
}

}  // namespace vok
