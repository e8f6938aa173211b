// vok232-standin: a software stand-in for the station's controller on a
// pseudo-terminal, with the air as a TCP listener or a scripted visitor.
//
// How it works: one loop polls the pseudo-terminal's master side, the air's listener
// and remote, and the wake-up pipe the station's own stop handlers write to
// (platform/terminal.h). What the station writes
// goes through the controller core (controller_core.h) to the air; what a remote or the
// visitor sends comes back through the core's receive path at the RTTY rate. The core
// says when the next character is due, so the loop sleeps until then.
//
// Start-up failures (no pseudo-terminal, a port that cannot be listened on, a link that
// would replace a file, a --heard file that cannot be written, a bad option) print what
// is wrong on stderr and end with status 1 (2 for a bad option). SIGTERM, SIGINT and
// SIGHUP end it cleanly, removing the link.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "air_port.h"
#include "controller_core.h"
#include "platform/terminal.h"
#include "pty.h"
#include "visitor.h"

namespace vok::standin {
namespace {

constexpr const char* kUsage =
    "usage: vok232-standin [--link PATH] [--air-port N] [--rate CPS] [--baudot]\n"
    "                      [--visit --logon WORD [--reply-timeout SEC]] [--heard PATH]\n"
    "                      [--verbose]\n"
    "  --link PATH         make PATH a symbolic link to the pseudo-terminal\n"
    "  --air-port N        TCP port of the air on 127.0.0.1 (default 7300, 0 picks one;\n"
    "                      with --visit the air is opened only when this is given)\n"
    "  --rate CPS          characters a second from the air to the station (default 6,\n"
    "                      0 for no limit)\n"
    "  --baudot            fold the air both ways to what ITA2 Baudot carries\n"
    "  --visit             play a scripted remote station and check the replies\n"
    "  --logon WORD        the station's logon word, for --visit\n"
    "  --reply-timeout SEC longest silence of the station during a reply (default 60)\n"
    "  --heard PATH        write every byte the station puts on the air, as a remote\n"
    "                      hears it, to PATH (replaced at start)\n"
    "  --verbose           trace what the controller does on stderr\n";

constexpr std::size_t kToStationMax = 1 << 16;  // bytes held for a station that does not read

struct Options {
  std::optional<std::string> link;
  int airPort = 7300;
  bool airPortGiven = false;
  double rate = 6;
  bool baudot = false;
  bool visit = false;
  std::string logon;
  double replyTimeout = 60;
  std::optional<std::string> heard;
  bool verbose = false;
};

struct BadOption : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The number in text, which must lie in [low, high]; `wanted` says what is expected.
double number(const std::string& option, const std::string& text, double low, double high,
              const std::string& wanted) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(value >= low && value <= high)) {
    throw BadOption(option + " wants " + wanted + ", not \"" + text + "\"");
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw BadOption(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--link") {
      o.link = value();
    } else if (arg == "--air-port") {
      const std::string text = value();
      const double port = number(arg, text, 0, 65535, "a port number from 0 to 65535");
      if (port != static_cast<int>(port))
        throw BadOption(arg + " wants a whole number, not \"" + text + "\"");
      o.airPort = static_cast<int>(port);
      o.airPortGiven = true;
    } else if (arg == "--rate") {
      o.rate = number(arg, value(), 0, 1e6, "characters a second, 0 or more");
    } else if (arg == "--baudot") {
      o.baudot = true;
    } else if (arg == "--visit") {
      o.visit = true;
    } else if (arg == "--logon") {
      o.logon = value();
    } else if (arg == "--reply-timeout") {
      o.replyTimeout = number(arg, value(), 0.001, 1e6, "a number of seconds above 0");
    } else if (arg == "--heard") {
      o.heard = value();
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      throw BadOption("unknown option \"" + arg + "\"");
    }
  }
  if (o.visit && o.logon.empty()) throw BadOption("--visit needs --logon WORD");
  if (!o.visit && !o.logon.empty()) throw BadOption("--logon is for --visit");
  return o;
}

class Standin {
 public:
  explicit Standin(const Options& o) : o_(o), core_({o.rate, o.baudot}) {}

  int run() {
    if (o_.heard) {
      heard_.open(*o_.heard, std::ios::binary | std::ios::trunc);
      if (!heard_) {
        throw std::runtime_error("cannot write " + *o_.heard + ": " + std::strerror(errno));
      }
    }
    std::cout << "serial: " << pty_.slavePath() << std::endl;
    if (o_.link) {
      link_.emplace(*o_.link, pty_.slavePath());
      std::cout << "link: " << *o_.link << std::endl;
    }
    if (!o_.visit || o_.airPortGiven) {
      air_.emplace(o_.airPort);
      std::cout << "air: 127.0.0.1:" << air_->port() << std::endl;
    }
    if (o_.visit) {
      VisitorOptions v;
      v.logon = o_.logon;
      v.replyTimeout = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(o_.replyTimeout));
      v.baudot = o_.baudot;
      visitor_.emplace(v, std::cout, Clock::now());
    }
    while (!stopRequested()) {
      const TimePoint now = Clock::now();
      if (visitor_) {
        const std::string text = visitor_->poll(now, core_.transmitting(), core_.receiveBusy());
        if (!text.empty()) core_.fromAir(text, now);
        if (visitor_->done()) {
          // With the air open, the visit was a demonstration: the air stays up for the
          // next remote station; otherwise the visit's result is the stand-in's.
          if (!air_) return visitor_->passed() ? 0 : 1;
          if (!visitor_->passed()) visitFailed_ = true;
          visitor_.reset();
          std::cout << "visitor: done; the air stays open on 127.0.0.1:" << air_->port()
                    << std::endl;
        }
      }
      passToStation(core_.dueForStation(now));
      pass(now);
    }
    trace("stopped by a signal");
    if (visitFailed_) return 1;
    if (visitor_) {
      std::cout << "visitor: FAILED: stopped by a signal before every check passed" << std::endl;
      return 1;
    }
    return 0;
  }

 private:
  void trace(const std::string& what) {
    if (o_.verbose) std::cerr << "standin: " << what << std::endl;
  }

  void passToStation(const std::string& bytes) {
    if (toStation_.size() + bytes.size() > kToStationMax) {
      trace("station not reading: " + std::to_string(bytes.size()) + " bytes dropped");
    } else {
      toStation_ += bytes;
    }
    while (!toStation_.empty()) {
      const ssize_t n = write(pty_.masterFd(), toStation_.data(), toStation_.size());
      if (n <= 0) return;  // the line is full: poll says when it takes more
      toStation_.erase(0, static_cast<std::size_t>(n));
    }
  }

  int timeoutMs(TimePoint now) const {
    std::optional<TimePoint> wake = core_.nextDue();
    if (visitor_) {
      if (const auto v = visitor_->wakeAt(); v && (!wake || *v < *wake)) wake = v;
    }
    if (!wake) return -1;
    if (*wake <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
  }

  // One poll of every device and what follows from it.
  void pass(TimePoint now) {
    std::vector<pollfd> fds;
    fds.push_back({stopWakeFd(), POLLIN, 0});  // -1 before the handlers: poll skips it
    fds.push_back(
        {pty_.masterFd(), static_cast<short>(POLLIN | (toStation_.empty() ? 0 : POLLOUT)), 0});
    if (air_) {
      fds.push_back({air_->listenFd(), POLLIN, 0});
      if (air_->remoteFd() >= 0) {
        fds.push_back(
            {air_->remoteFd(), static_cast<short>(POLLIN | (air_->wantsWrite() ? POLLOUT : 0)), 0});
      }
    }
    if (poll(fds.data(), fds.size(), timeoutMs(now)) < 0) return;  // EINTR: a signal
    const TimePoint then = Clock::now();
    if (fds[1].revents & POLLIN) readStation(then);
    if (air_) {
      if (fds[2].revents & POLLIN) {
        const std::string outcome = air_->accept();
        if (outcome == "connected") trace("a remote station is on the air");
        if (outcome == "busy") trace("a second remote station was turned away");
      }
      if (fds.size() > 3) readRemote(fds[3].revents, then);
    }
  }

  void readStation(TimePoint now) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pty_.masterFd(), buffer, sizeof buffer);
      if (n <= 0) return;
      for (const StationEvent& event :
           core_.fromStation(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        handle(event, now);
      }
    }
  }

  void handle(const StationEvent& event, TimePoint now) {
    switch (event.kind) {
      case StationEvent::Kind::air:
        if (air_) air_->send(event.text);
        keepHeard(event.text);
        break;
      case StationEvent::Kind::keyUp:
        trace("key-up: transmitting");
        break;
      case StationEvent::Kind::keyDown:
        trace("key-down: receiving");
        break;
      case StationEvent::Kind::command:
        trace("command \"" + event.text + "\"");
        break;
      case StationEvent::Kind::pause:
        trace("pause (DC3)");
        break;
      case StationEvent::Kind::restart:
        trace("restart (DC1)");
        break;
    }
    if (visitor_) visitor_->onStation(event, now);
  }

  // --heard: the file gets the air as it goes, so a reader sees it before the end. A
  // write that fails is reported once; the stand-in goes on without the file.
  void keepHeard(const std::string& text) {
    if (!heard_.is_open()) return;
    heard_.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
    if (!heard_) {
      std::cerr << "vok232-standin: writing " << *o_.heard << " failed; it stops here\n";
      heard_.close();
    }
  }

  void readRemote(short revents, TimePoint now) {
    if (revents & POLLOUT) air_->flush();
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
    std::string bytes;
    if (!air_->read(bytes)) {
      trace("the remote station went off the air");
      return;
    }
    if (bytes.empty()) return;
    const std::size_t lost = core_.fromAir(bytes, now);
    if (lost > 0) {
      trace("air: " + std::to_string(lost) + " bytes lost, the station is transmitting");
    } else {
      trace("air: " + std::to_string(bytes.size()) + " bytes in");
    }
  }

  const Options& o_;
  PseudoTerminal pty_;
  std::optional<DeviceLink> link_;
  std::optional<AirPort> air_;
  ControllerCore core_;
  std::optional<Visitor> visitor_;
  std::ofstream heard_;       // --heard: the air as a remote hears it
  bool visitFailed_ = false;  // a visit that ended with the air open failed a check
  std::string toStation_;     // passed by the core, not yet taken by the line
};

}  // namespace
}  // namespace vok::standin

int main(int argc, char** argv) {
  using namespace vok::standin;
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const BadOption& e) {
    std::cerr << "vok232-standin: " << e.what() << '\n' << kUsage;
    return 2;
  }
  try {
    vok::installStopHandlers();
    Standin standin(options);
    return standin.run();
  } catch (const std::exception& e) {
    std::cerr << "vok232-standin: " << e.what() << '\n';
    return 1;
  }
}
