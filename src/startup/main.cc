// The station's entry: the real devices, then the station loop until the program ends.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/posix_keyboard.h"
#include "platform/posix_screen.h"
#include "platform/posix_serial.h"
#include "platform/posix_speaker.h"
#include "platform/posix_waiter.h"
#include "platform/terminal.h"
#include "startup/startup.h"
#include "startup/station_loop.h"
#include "state/failure.h"

namespace {

// Stopped from outside in the middle of a reply or an upload: a transmitter left keyed
// or a controller left paused would block the frequency or the mailbox, so put the
// controller back to receive and restart its output, as far as it still answers.
void leaveControllerReceiving(vok::Station& st) {
  if (st.dev.serial == nullptr) return;
  try {
    if (st.s.flowPaused) st.dev.serial->writeByte(17);
    if (st.s.transmitting) {
      st.dev.serial->writeByte(4);
      st.dev.serial->writeByte(13);
    }
  } catch (const vok::Failure&) {
    // The controller is gone; nothing more can be done for it.
  }
}

// Stopped by job control (SIGTSTP): nothing may stay keyed or paused while the station
// cannot answer. Woken again (SIGCONT): the controller is put back as it was.
void beforeSuspend(vok::Station& st) { leaveControllerReceiving(st); }

void afterResume(vok::Station& st) {
  if (st.dev.serial == nullptr) return;
  try {
    if (st.s.transmitting) {
      st.dev.serial->writeByte('x');
      st.dev.serial->writeByte(13);
    }
    if (st.s.flowPaused) st.dev.serial->writeByte(19);
  } catch (const vok::Failure&) {
    // The controller is gone; the station's next write reports it.
  }
}

}  // namespace

int main() {
  using namespace vok;
  installStopHandlers();
  PosixScreen screen;
  try {
    PosixKeyboard keyboard;
    PosixClock clock;
    PosixWaiter waiter(nullptr, &keyboard);
    PosixFileStore files(".");
    std::string speakerName;
    std::unique_ptr<Speaker> speaker = openSpeaker(&speakerName);
    titleNote = "page call: " + speakerName;
    std::unique_ptr<PosixSerial> serial;

    Station st(Devices{nullptr, keyboard, screen, clock, waiter, files, *speaker});
    st.openSerial = [&](const SerialSettings& settings) -> SerialLine* {
      serial = PosixSerial::open(settings);
      waiter.setSerial(serial.get());
      return serial.get();
    };
    setSuspendHooks([&st] { beforeSuspend(st); }, [&st] { afterResume(st); });
    struct ForgetHooks {
      ~ForgetHooks() { setSuspendHooks({}, {}); }
    } forgetHooks;  // the hooks hold the station, which ends with this scope
    try {
      const int status = runStation(st);
      restoreTerminals();
      return status;
    } catch (const StopRequested& stop) {
      leaveControllerReceiving(st);
      restoreTerminals();
      screen.printLine("");
      screen.printLine("VOK232 stopped by signal " + std::to_string(stop.signal));
      return 128 + stop.signal;
    }
  } catch (const StopRequested& stop) {
    restoreTerminals();
    return 128 + stop.signal;
  } catch (const Failure& f) {
    // A failure outside the station loop: the devices themselves could not be set up.
    restoreTerminals();
    screen.printLine("VOK232 stopped: " + std::string(f.what()));
    return 1;
  }
}
