#include "idle/line_wait.h"

#include "base/chars.h"
#include "base/failure.h"
#include "idle/idle_monitor.h"
#include "link/line.h"
#include "link/tick_clock.h"
#include "state/session_log.h"

namespace vok {

namespace {

// The nap between two looks at the keyboard: four ticks, about a fifth of a second.
constexpr std::uint64_t kNapNanos = tickStartNanos(4);

}  // namespace

StateId lineWait(Station& st) {
  Screen& screen = st.dev.screen;
  const std::string& device = st.serialSettings.device;
  st.step = Location::LineWait;
  screen.printLine("");
  screen.printLine("Waiting for " + device + " to come back...   Ctrl-E: Exit");
  std::string shownReason;
  std::uint32_t lastTry = st.dev.clock.ticks();
  for (;;) {
    if (st.dev.keyboard.readKey() == std::string(1, kCtrlE)) return exitScreen(st);
    if (ticksSince(lastTry, st.dev.clock.ticks()) >= kReopenTicks) {
      lastTry = st.dev.clock.ticks();
      try {
        st.step = Location::LineReopen;
        openLine(st);
        logEvent(st, "line back: serial device " + device + " is open again");
        screen.printLine("");
        screen.printLine("** Line back: serial device " + device + " is open again **");
        return StateId::IdleReset;
      } catch (const Failure& f) {
        // Each new reason is shown once: "not there" at first, perhaps "cannot be
        // opened" while the system sets the returned device up.
        if (f.what() != shownReason) {
          shownReason = f.what();
          screen.printLine("Not yet: " + shownReason);
        }
        st.step = Location::LineWait;
      }
    }
    st.dev.waiter.awaitInput(0);  // a look at the keyboard
    st.dev.waiter.sleepNanos(kNapNanos);
  }
}

}  // namespace vok
