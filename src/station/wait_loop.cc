// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/wait_loop.h"

#include "base/chars.h"
#include "link/console.h"
#include "link/loop_pause.h"
#include "station/control_requests.h"

namespace vok {

namespace {

// The received characters of one pass, handed to the state until none is waiting or
// the pass is over. True when a character came.
bool readLine(Station& st, WaitState& state, Turn& turn) {
  // With nothing waiting it returns before beforeChars, so that hook runs only in a pass that does
  // bring a character.
  if (!state.readsLine || st.controller.charsWaiting() == 0) return false;
  state.beforeChars();
  // `turn` is the caller's own, so what onChar decides also steers runWait. Characters behind the
  // one that ended the pass stay waiting for the next.
  while (!turn.over() && st.controller.charsWaiting() > 0) {
    st.step = state.charStep;
    const char c = st.controller.readChar();
    st.s.lastChar = std::string(1, c);
    if (c != kLF || state.showLineFeeds) st.dev.screen.print(st.s.lastChar);
    turn = state.onChar(c);
  }
  return true;
}

}  // namespace

StateId runWait(Station& st, WaitState& state) {
  LoopPause pause(st.dev.waiter);
  for (;;) {
    st.step = state.keyStep;
    if (const auto next = takeRequests(st, &state)) return *next;
    // Set again because takeRequests is handed the whole station and may leave another step
    // behind.
    st.step = state.keyStep;
    const std::string key = state.showKeys
                                ? readKeyShown(st.dev.keyboard, st.dev.screen, st.s.lastKey)
                                : (st.s.lastKey = st.dev.keyboard.readKey());
    Turn turn = state.onKey(key);
    bool received = false;
    if (!turn.over()) {
      st.step = state.charStep;
      received = readLine(st, state, turn);
    }
    // Tested before over(), which is true for a leaving Turn as well; the other way round the loop
    // would never leave.
    if (turn.leaves()) return turn.next();
    if (turn.over()) continue;
    if (state.napNanos == 0 && (!key.empty() || received)) continue;
    // Only leaving counts here: a passOver from onIdle still goes on to the pause.
    if (const Turn idle = state.onIdle(); idle.leaves()) return idle.next();
    if (state.napNanos != 0) {
      st.dev.waiter.awaitInput(0);  // a look at the keyboard
      st.dev.waiter.sleepNanos(state.napNanos);
    } else if (state.count != nullptr) {
      pause.pause(*state.count, state.limit);
    } else {
      pause.pause();
    }
  }
}

}  // namespace vok
