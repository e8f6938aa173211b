// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-standin: a software stand-in for the station's controller on a
// pseudo-terminal, with the air as a TCP listener or a scripted visitor.
//
// How it works: one loop polls the pseudo-terminal's master side, the air's listener
// and remote, and the wake-up pipe the station's own stop handlers write to
// (terminal/terminal.h). What the station writes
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
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller/controller_core.h"
#include "controller/program.h"
#include "controller/pty.h"
#include "controller/visitor.h"
#include "options/option_parser.h"
#include "rtty/ita2.h"
#include "standin/air_port.h"
#include "standin/chat_turns.h"
#include "standin/terminal_air.h"
#include "terminal/terminal.h"

namespace vok::standin {

using namespace controller;  // the controller core the stand-in runs
namespace {

constexpr const char* kUsage =
    "usage: vok232-standin [--link PATH] [--air-port N] [--rate CPS] [--baudot]\n"
    "                      [--visit --logon WORD [--reply-timeout SEC]] [--heard PATH]\n"
    "                      [--raw-air] [--verbose] [--help] [--version]\n"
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
    "  --raw-air           send the remote the station's bytes only: no line feed after\n"
    "                      each carriage return, no [air: ...] notes\n"
    "  --verbose           trace what the controller does on stderr, with times (UTC)\n"
    "  --version           print the version and end\n"
    "  --help              this text\n";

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
  bool rawAir = false;
  bool verbose = false;
};

// --baudot: the air carries what ITA2 carries, in its international figures.
AirFold airFold(const Options& o) { return o.baudot ? rtty::foldIta2International : nullptr; }

Options parse(int argc, char** argv) {
  Options o;
  options::Parser p;
  p.value("link", [&o](const std::string& v) { o.link = v; });
  p.value("air-port", [&o](const std::string& text) {
    const double port = number("--air-port", text, 0, 65535, "a port number from 0 to 65535");
    if (port != static_cast<int>(port))
      throw BadOption("--air-port wants a whole number, not \"" + text + "\"");
    o.airPort = static_cast<int>(port);
    o.airPortGiven = true;
  });
  p.value("rate", [&o](const std::string& v) {
    o.rate = number("--rate", v, 0, 1e6, "characters a second, 0 or more");
  });
  p.flag("baudot", [&o] { o.baudot = true; });
  p.flag("visit", [&o] { o.visit = true; });
  p.value("logon", [&o](const std::string& v) { o.logon = v; });
  p.value("reply-timeout", [&o](const std::string& v) {
    o.replyTimeout = number("--reply-timeout", v, 0.001, 1e6, "a number of seconds above 0");
  });
  p.value("heard", [&o](const std::string& v) { o.heard = v; });
  p.flag("raw-air", [&o] { o.rawAir = true; });
  p.flag("verbose", [&o] { o.verbose = true; });
  options::answer(p.parse(argc, argv), "vok232-standin", kUsage);
  if (o.visit && o.logon.empty()) throw BadOption("--visit needs --logon WORD");
  if (!o.visit && !o.logon.empty()) throw BadOption("--logon is for --visit");
  return o;
}

// The time of day in UTC to the millisecond, hh:mm:ss.mmm, for trace lines.
std::string timeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min,
                parts.tm_sec, now.tv_nsec / 1000000);
  return text;
}

class Standin {
 public:
  explicit Standin(const Options& o) : o_(o), core_({o.rate, airFold(o)}), terminal_(o.rawAir) {}

  int run() {
    if (o_.heard) {
      heard_.open(*o_.heard, std::ios::binary | std::ios::trunc);
      if (!heard_) {
        throw std::runtime_error("cannot write " + *o_.heard + ": " + std::strerror(errno));
      }
    }
    // The air first: a port another stand-in holds ends this one before it makes a link
    // that would hide the other's.
    if (!o_.visit || o_.airPortGiven) air_.emplace(o_.airPort);
    std::cout << "serial: " << pty_.slavePath() << std::endl;
    if (o_.link) {
      link_.emplace(*o_.link, pty_.slavePath());
      std::cout << "link: " << *o_.link << std::endl;
    }
    if (air_) std::cout << "air: 127.0.0.1:" << air_->port() << std::endl;
    if (o_.visit) {
      VisitorOptions v;
      v.logon = o_.logon;
      v.replyTimeout = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(o_.replyTimeout));
      v.fold = airFold(o_);
      visitor_.emplace(v, std::cout, Clock::now());
      greetingDue_ = air_.has_value();
      terminal_.startVisit();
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
          air_->send(terminal_.endVisit(core_.transmitting()));
        }
      }
      passToStation(core_.dueForStation(now));
      // The SysOp's pause after a line end, not a Ctrl-A and the prompt (chat_turns.h).
      if (chat_.tellNow(now) && air_) air_->send(terminal_.onChatTurn());
      pass(now);
    }
    trace("stopped by a signal");
    if (air_) air_->hangUp(terminal_.onClose());
    if (visitFailed_) return 1;
    if (visitor_) {
      std::cout << "visitor: FAILED: stopped by a signal before every check passed" << std::endl;
      return 1;
    }
    return 0;
  }

 private:
  void trace(const std::string& what) {
    if (o_.verbose) std::cerr << "standin " << timeOfDay() << ": " << what << std::endl;
  }

  void passToStation(const std::string& bytes) {
    if (const std::size_t dropped = pty_.passToStation(bytes))
      trace("station not reading: " + std::to_string(dropped) + " bytes dropped");
  }

  int timeoutMs(TimePoint now) const {
    std::optional<TimePoint> wake = core_.nextDue();
    if (const auto tell = chat_.tellAt(); tell && (!wake || *tell < *wake)) wake = tell;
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
        {pty_.masterFd(), static_cast<short>(POLLIN | (pty_.holdsForStation() ? POLLOUT : 0)), 0});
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
      // The remote first: a hang-up it sent is seen before a call that follows it.
      if (fds.size() > 3) readRemote(fds[3].revents, then);
      if (fds[2].revents & POLLIN) {
        const std::string outcome = air_->accept();
        if (outcome == "connected") {
          trace("a remote station is on the air");
          air_->send(terminal_.onConnect(core_.transmitting()));
        }
        if (outcome == "busy") trace("a second remote station was turned away");
      }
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
        if (air_) air_->send(terminal_.onAir(event.text));
        keepHeard(event.text);
        if (chat_.onAir(event.text, now)) trace("chat: the SysOp ended a line, the remote's turn");
        break;
      case StationEvent::Kind::keyUp:
        chat_.reset();
        trace("key-up: transmitting");
        if (!core_.cutAtLastKeyUp().empty()) {
          trace("air: " + std::to_string(core_.cutAtLastKeyUp().size()) +
                " bytes still on their way were lost at the key-up");
        }
        if (air_) air_->send(terminal_.onKeyUp(core_.cutAtLastKeyUp()));
        break;
      case StationEvent::Kind::keyDown:
        chat_.reset();
        trace("key-down: receiving");
        if (air_) air_->send(terminal_.onKeyDown());
        break;
      case StationEvent::Kind::command:
        trace("command \"" + event.text + "\"");
        if (event.text.ends_with("EAS OFF")) {
          if (greetingDue_) {
            greetingDue_ = false;
            announce("Visitor first; then your turn: " + yourTurn(), now);
          } else if (farewellDue_) {
            farewellDue_ = false;
            announce("Visitor done. Your turn: " + yourTurn(), now);
          }
        }
        break;
      case StationEvent::Kind::pause:
        trace("pause (DC3)");
        break;
      case StationEvent::Kind::restart:
        trace("restart (DC1)");
        break;
    }
    if (visitor_) {
      visitor_->onStation(event, now);
      // The visit ended with this event: sign off at the station's next setup, which
      // may come in the same read as this event.
      if (air_ && visitor_->passed() && !farewellArmed_) farewellArmed_ = farewellDue_ = true;
    }
  }

  // A demonstration visit (the air open after it) says on the air, once the station is
  // at its monitor, how to be the next remote station: before it logs on and after it
  // has logged out. The station's screen shows what it receives, so the SysOp reads it
  // there after the title screen has cleared everything else.
  std::string yourTurn() const {
    return "nc -C 127.0.0.1 " + std::to_string(air_->port()) + " and send " + o_.logon;
  }

  void announce(const std::string& text, TimePoint now) {
    std::cout << "visitor: sent " << text << std::endl;
    core_.fromAir(text + "\r\n", now);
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
    if (visitor_) {
      // The visit has the station: a remote's text in the middle of it would spoil it.
      trace("air: " + std::to_string(bytes.size()) +
            " bytes not passed on, the visitor has the station");
      air_->send(terminal_.onNotPassed(bytes));
      return;
    }
    std::string note;
    bytes = terminal_.fromRemote(bytes, note);
    if (!note.empty()) air_->send(note);
    const std::size_t lost = core_.fromAir(bytes, now, chat_.remoteTurn());
    if (lost > 0) {
      trace("air: " + std::to_string(lost) + " bytes lost, the station is transmitting");
      air_->send(terminal_.onLost(bytes));
    } else {
      trace("air: " + std::to_string(bytes.size()) + " bytes in");
    }
  }

  const Options& o_;
  PseudoTerminal pty_;
  std::optional<DeviceLink> link_;
  std::optional<AirPort> air_;
  ControllerCore core_;
  TerminalAir terminal_;  // what a remote on a terminal is sent
  ChatTurns chat_;        // whose turn it is in the SysOp's chat
  std::optional<Visitor> visitor_;
  std::ofstream heard_;         // --heard: the air as a remote hears it
  bool visitFailed_ = false;    // a visit that ended with the air open failed a check
  bool greetingDue_ = false;    // a demonstration visit: say what follows it at the first setup
  bool farewellDue_ = false;    // the visit is over; sign off at the station's next setup
  bool farewellArmed_ = false;  // farewellDue_ has been set once
};

}  // namespace
}  // namespace vok::standin

int main(int argc, char** argv) {
  using namespace vok::standin;
  return vok::controller::runProgram<Standin>("vok232-standin", parse, argc, argv);
}
