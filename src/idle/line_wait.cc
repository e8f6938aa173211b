// SPDX-License-Identifier: GPL-3.0-or-later
#include "idle/line_wait.h"

#include "base/chars.h"
#include "base/failure.h"
#include "link/tick_clock.h"
#include "state/session_log.h"
#include "station/wait_loop.h"

namespace vok {

namespace {

// The nap between two looks at the keyboard: four ticks, about a fifth of a second.
constexpr std::uint64_t kNapNanos = tickStartNanos(4);

// The line wait's pass: a look at the keyboard for Ctrl-E, a try to open the line again
// every kReopenTicks, and a nap.
class LineWait : public WaitState {
 public:
  explicit LineWait(Station& st) : st_(st), lastTry_(st.dev.clock.ticks()) {
    keyStep = Location::LineWait;
    charStep = Location::LineWait;
    showKeys = false;
    readsLine = false;  // there is no line
    napNanos = kNapNanos;
  }

  Turn onKey(const std::string& key) override {
    if (key == std::string(1, kCtrlE)) return Turn::leaveFor(StateId::ExitScreen);
    return Turn::goOn();
  }

  Turn onIdle() override {
    if (ticksSince(lastTry_, st_.dev.clock.ticks()) < kReopenTicks) return Turn::goOn();
    lastTry_ = st_.dev.clock.ticks();
    const std::string& device = st_.controller.lineSettings().device;
    Screen& screen = st_.dev.screen;
    try {
      st_.step = Location::LineReopen;
      st_.controller.openLineAgain();
      st_.log.record("line back: serial device " + device + " is open again");
      screen.printLine("");
      screen.printLine("** Line back: serial device " + device + " is open again **");
      return Turn::leaveFor(StateId::IdleReset);
    } catch (const Failure& f) {
      // Each new reason is shown once: "not there" at first, perhaps "cannot be
      // opened" while the system sets the returned device up.
      if (f.what() != shownReason_) {
        shownReason_ = f.what();
        screen.printLine("Not yet: " + shownReason_);
      }
      st_.step = Location::LineWait;
    }
    return Turn::goOn();
  }

 private:
  Station& st_;
  std::uint32_t lastTry_;    // the tick of the last try to open the line
  std::string shownReason_;  // the last reason shown why it would not open
};

}  // namespace

StateId lineWait(Station& st) {
  Screen& screen = st.dev.screen;
  st.step = Location::LineWait;
  screen.printLine("");
  screen.printLine("Waiting for " + st.controller.lineSettings().device +
                   " to come back...   Ctrl-E: Exit");
  LineWait state(st);
  return runWait(st, state);
}

}  // namespace vok
