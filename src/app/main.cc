// The station's entry: the real devices, then the station loop until the program ends.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/failure.h"
#include "link/controller.h"
#include "loop/station_loop.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/posix_keyboard.h"
#include "platform/posix_screen.h"
#include "platform/posix_serial.h"
#include "platform/posix_speaker.h"
#include "platform/posix_waiter.h"
#include "platform/terminal.h"
#include "startup/startup.h"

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
    std::unique_ptr<PosixSerial> serial;

    Station st(Devices{nullptr, keyboard, screen, clock, waiter, files, *speaker});
    st.options.titleNote = "page call: " + speakerName;
    st.openSerial = [&](const SerialSettings& settings) -> SerialLine* {
      serial = PosixSerial::open(settings);
      waiter.setSerial(serial.get());
      return serial.get();
    };
    try {
      const int status = runStation(st);
      restoreTerminals();
      return status;
    } catch (const StopRequested& stop) {
      // Stopped in the middle of a reply or an upload: a transmitter left keyed or a
      // controller left paused would block the frequency or the mailbox.
      leaveReceiving(st);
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
