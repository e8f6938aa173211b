// SPDX-License-Identifier: GPL-3.0-or-later
// The station's entry: the real devices, then the station loop until the program ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "config/command_line.h"
#include "control/control_socket.h"
#include "link/controller.h"
#include "loop/station_loop.h"
#include "options/option_parser.h"
#include "platform/posix/clock.h"
#include "platform/posix/commands.h"
#include "platform/posix/event_log.h"
#include "platform/posix/files.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/screen.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/service_notifier.h"
#include "platform/posix/speaker.h"
#include "platform/posix/waiter.h"
#include "platform/watchdog_waiter.h"
#include "publish/station_feed.h"
#include "startup/startup.h"
#include "state/session_log.h"
#include "terminal/terminal.h"

namespace {

// Why the program ended goes to standard error as well as to the screen: a service's
// standard error is its journal, and its screen a console nobody may be watching. Not
// twice when standard error is the screen.
void tellStandardError(const std::string& reason) {
  struct stat out {};
  struct stat err {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
      out.st_dev == err.st_dev && out.st_ino == err.st_ino)
    return;
  std::fprintf(stderr, "vok232: %s\n", reason.c_str());
}

// Settings refused before the station started: said in the station's log too, when it
// has one already under the default name (whatever the settings name, they are not
// known to be right).
void logRefusedSettings(const std::string& reason) {
  if (::access(vok::StationOptions().logFile.c_str(), W_OK) != 0) return;
  vok::PosixClock clock;
  vok::PosixEventLog log(vok::StationOptions().logFile);
  std::string why;
  log.append(vok::isoTime(clock) + " stop: " + reason + " (nothing was started)", why);
}

// The command line and the settings file, before the console is touched: a mistake in
// them is reported on standard error and ends the program with kExitUsage. The station
// directory becomes the working directory.
std::optional<vok::StationOptions> readOptions(int argc, char* argv[], int& status) {
  using namespace vok;
  bool inStation = false;  // the working directory is the station's
  try {
    const CommandLine cl = parseCommandLine(argc, argv);
    if (cl.action == CommandLine::Action::Help) {
      std::fputs(helpText().c_str(), stdout);
      status = kExitStopped;
      return std::nullopt;
    }
    if (cl.action == CommandLine::Action::Version) {
      std::fputs(versionText().c_str(), stdout);
      status = kExitStopped;
      return std::nullopt;
    }
    if (::chdir(cl.directory.c_str()) != 0)
      throw SettingsError("station directory " + cl.directory + ": " + std::strerror(errno));
    inStation = true;
    std::optional<std::string> settingsFile;
    PosixFileStore files(".");
    try {
      settingsFile = files.readAll(kSettingsFile);
    } catch (const Failure& f) {
      if (f.code != code::kFileNotFound) throw;  // no settings file: the defaults
    }
    return stationOptions(cl, settingsFile);
  } catch (const SettingsError& e) {
    std::fputs(options::mistake("vok232", e.what()).c_str(), stderr);
    if (inStation) logRefusedSettings(e.what());
  } catch (const Failure& f) {
    // The file's failure names it ("vok232.conf is a FIFO, ...", "reading vok232.conf: ...").
    std::fprintf(stderr, "vok232: %s\n", f.what());
    if (inStation) logRefusedSettings(f.what());
  }
  status = kExitUsage;
  return std::nullopt;
}

// Stopped by job control (SIGTSTP): nothing may stay keyed or paused while the station
// cannot answer. Woken again (SIGCONT): the controller is put back as it was.
void afterResume(vok::Controller& controller) {
  try {
    controller.takeUpAgain();
  } catch (const vok::Failure&) {
    // The controller is gone; the station's next write reports it.
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace vok;
  int optionsStatus = kExitUsage;
  const std::optional<StationOptions> options = readOptions(argc, argv, optionsStatus);
  if (!options) return optionsStatus;
  installStopHandlers();
  PosixScreen screen;
  // The screen, the state and the log for a reader such as vok232-web; never waited for.
  std::optional<Publisher> publisher;
  if (!options->publishSocket.empty()) {
    try {
      publisher.emplace(options->publishSocket);
    } catch (const PublishError& e) {
      std::fprintf(stderr, "vok232: %s\n", e.what());
      return kExitUsage;
    }
  }
  // The SysOp's requests from afar (vok232ctl, vok232-web), owner-only.
  std::optional<ControlSocket> control;
  if (!options->controlSocket.empty()) {
    try {
      control.emplace(options->controlSocket);
    } catch (const ControlSocketError& e) {
      std::fprintf(stderr, "vok232: %s\n", e.what());
      return kExitUsage;
    }
  }
  std::optional<StationFeed> feed;
  std::optional<PublishedScreen> publishedScreen;
  if (publisher) {
    PosixClock startClock;
    feed.emplace(*publisher, isoTime(startClock));
    publishedScreen.emplace(screen, *feed);
  }
  Screen& shown = publishedScreen ? static_cast<Screen&>(*publishedScreen) : screen;
  try {
    PosixKeyboard keyboard;
    PosixClock clock;
    PosixWaiter waiter(nullptr, &keyboard);
    if (control) waiter.setControl(&*control);
    PosixServiceNotifier notifier;  // systemd's readiness, status and watchdog, if it listens
    WatchdogWaiter watchedWaiter(waiter, notifier);
    PosixFileStore files(".");
    std::string speakerName;
    std::unique_ptr<Speaker> speaker = openSpeaker(&speakerName);
    PosixSerialPort port(waiter);
    PosixCommands commands;
    Station st(Devices{keyboard, shown, clock, watchedWaiter, files, *speaker, &commands, &port,
                       control ? &*control : nullptr});
    st.notifier = &notifier;
    st.options = *options;
    PosixEventLog eventLog(st.options.logFile);
    EventLog* log = st.options.logFile.empty() ? nullptr : &eventLog;
    std::optional<PublishedLog> publishedLog;
    if (feed) {
      publishedLog.emplace(log, *feed);
      log = &*publishedLog;
      st.entered = [&feed](StateId state) { feed->entered(state); };
      st.airChanged = [&feed](bool onAir, const std::string& by) { feed->air(onAir, by); };
    }
    st.log.writeTo(log, st.options.logFile);
    st.options.titleNote = "page call: " + speakerName;
    setSuspendHooks([&st] { st.controller.leaveReceiving(); },
                    [&st] { afterResume(st.controller); });
    // Readers refused on the publish socket are said in the log, once.
    if (publisher) publisher->setNotice([&st](const std::string& text) { st.log.record(text); });
    struct ForgetHooks {
      std::optional<Publisher>& publisher;
      ~ForgetHooks() {
        setSuspendHooks({}, {});
        if (publisher) publisher->setNotice({});
      }
    } forgetHooks{publisher};  // the hooks hold the station, which ends with this scope
    try {
      const int status = runStation(st);
      restoreTerminals();
      if (status != kExitStopped && !st.endReason.empty()) tellStandardError(st.endReason);
      return status;
    } catch (const StopRequested& stop) {
      // Stopped in the middle of a reply or an upload: a transmitter left keyed or a
      // controller left paused would block the frequency or the mailbox.
      st.controller.leaveReceiving();
      st.log.record("stop: signal " + std::to_string(stop.signal));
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
    tellStandardError("VOK232 stopped: " + std::string(f.what()));
    return kExitFailure;
  }
}
