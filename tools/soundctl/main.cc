// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-soundctl: the station's controller on a sound card. Toward the station it is
// what the stand-in is, a pseudo-terminal the station opens as its port; toward the
// radio it is an RTTY modem (rtty/sound_controller.h) on the audio link, a sound
// card or WAV files, keying the transmitter through Hamlib.
//
// How it works: one loop polls the stop handlers' wake-up pipe (terminal/terminal.h),
// the pseudo-terminal's master and the audio. The station's line is read only as far as
// the transmit buffer has room, and while the buffer is full the line is held as a
// controller holds clear-to-send off, so the station's writes wait (nothing is lost)
// and the station never runs more than the buffer ahead of the air. Each block of audio heard is
// answered with a block sent; the push-to-talk follows the transmitter's key after every block.
// Decoded text goes to the station. With --publish, the receiver's air status (the
// passband's spectrum, the tuning found, the levels, the key) goes out four times a
// second of audio on a publish socket (src/publish/publisher.h), for the web page; a
// reader that does not keep up loses records, never the controller's time.
//
// Start-up failures (a bad option, no pseudo-terminal, an audio device or a rig that
// will not open) print what is wrong on stderr and end with status 1 (2 for a bad
// option). The end of the audio (the link closed, the input file ended) ends the
// controller with status 0, as do SIGTERM, SIGINT and SIGHUP; the link is removed and
// the transmitter unkeyed on every way out.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "controller/pty.h"
#include "publish/publisher.h"
#include "rtty/air_status.h"
#include "rtty/program_options.h"
#include "rtty/sound_controller.h"
#include "terminal/terminal.h"

namespace vok::rtty {
namespace {

constexpr const char* kUsage =
    "usage: vok232-soundctl [--link PATH] AUDIO [MODEM] [PTT] [--buffer N] [--verbose]\n"
    "  --link PATH         make PATH a symbolic link to the pseudo-terminal the station\n"
    "                      opens as its port (vok232.cfg's port field)\n"
    "  --buffer N          codes the transmit buffer holds (default 64)\n"
    "  --publish PATH      publish the air status on the Unix socket PATH (vok232-web)\n"
    "  --verbose           trace key-ups, key-downs, commands and the PTT on stderr\n"
    "  --version           print the version and end\n"
    "  --help              this text\n";

constexpr double kPublishSeconds = 0.25;  // of audio between two air statuses

struct Options {
  std::optional<std::string> link;
  std::optional<std::string> publish;  // the socket the air status goes out on
  ModemOptions modem;
  AudioOptions audio;
  PttOptions ptt;
  std::size_t buffer = 64;
  bool verbose = false;
};

Options parse(int argc, char** argv) {
  Options o;
  options::Parser p;
  addModemOptions(p, o.modem);
  addAudioOptions(p, o.audio);
  addPttOptions(p, o.ptt);
  p.value("link", [&o](const std::string& v) { o.link = v; });
  p.value("publish", [&o](const std::string& v) { o.publish = v; });
  p.value("buffer", [&o](const std::string& v) {
    o.buffer = static_cast<std::size_t>(number("--buffer", v, 8, 1e6, "codes, 8 or more"));
  });
  p.flag("verbose", [&o] { o.verbose = true; });
  options::answer(p.parse(argc, argv), "vok232-soundctl",
                  std::string(kUsage) + kAudioUsage + kModemUsage + kPttUsage);
  checkOptions(o.modem, o.audio);
  return o;
}

class SoundCtl {
 public:
  explicit SoundCtl(const Options& o)
      : o_(o),
        controller_(o.modem, o.buffer),
        ptt_(openPtt(o.ptt)),
        audio_(openAudio(o.audio, o.modem.sampleRate)) {
    if (o.publish) publisher_.emplace(*o.publish);
  }

  ~SoundCtl() { key(false); }

  int run() {
    std::cout << "serial: " << pty_.slavePath() << std::endl;
    if (o_.link) {
      link_.emplace(*o_.link, pty_.slavePath());
      std::cout << "link: " << *o_.link << std::endl;
    }
    while (!stopRequested()) {
      if (!pass()) {
        trace("the audio has ended");
        break;
      }
    }
    if (controller_.dropped() > 0) {
      trace(std::to_string(controller_.dropped()) + " characters ITA2 cannot carry were dropped");
    }
    return 0;
  }

 private:
  void trace(const std::string& what) {
    if (o_.verbose) std::cerr << "soundctl: " << what << std::endl;
  }

  void key(bool on) {
    if (on == keyed_) return;
    keyed_ = on;
    trace(on ? "PTT on" : "PTT off");
    try {
      ptt_->set(on);
    } catch (const std::exception& e) {
      std::cerr << "vok232-soundctl: " << e.what() << std::endl;
    }
  }

  // One poll and what follows; false when the audio has ended.
  bool pass() {
    const bool room = controller_.room() > 0;
    pollfd fds[3] = {
        {stopWakeFd(), POLLIN, 0},
        {pty_.masterFd(),
         static_cast<short>((room ? POLLIN : 0) | (pty_.holdsForStation() ? POLLOUT : 0)), 0},
        {audio_->pollFd(), POLLIN, 0},
    };
    const nfds_t count = audio_->pollFd() >= 0 ? 3 : 2;
    if (poll(fds, count, count == 3 ? -1 : 0) < 0) return true;  // EINTR: a signal
    if (fds[1].revents & POLLIN) readStation();
    if (count == 2 || (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!audio_->read(heard_)) return false;
      if (!heard_.empty()) {
        sent_.resize(heard_.size());
        controller_.audio(heard_.data(), sent_.data(), heard_.size(), controller::Clock::now());
        audio_->write(sent_.data(), sent_.size());
        key(controller_.keyed());
        publishAir(heard_.size());
      }
    }
    passToStation(controller_.forStation(controller::Clock::now()));
    holdStation(controller_.room() == 0);
    return true;
  }

  // The air status, once every kPublishSeconds of audio heard.
  void publishAir(std::size_t samples) {
    if (!publisher_) return;
    sinceStatus_ += samples;
    const auto every = static_cast<std::size_t>(kPublishSeconds * o_.modem.sampleRate);
    if (sinceStatus_ < every) return;
    sinceStatus_ = 0;
    AirStatus status = controller_.airStatus();
    status.keyed = keyed_;
    publisher_->publish(toJson(status));
  }

  // The station is held back while the transmit buffer is full and let go as soon as a
  // code has gone out: a wait of a character or two, well within the second the
  // station allows a controller to take a character.
  void holdStation(bool hold) {
    if (hold == held_) return;
    held_ = hold;
    pty_.holdStation(hold);
  }

  void readStation() {
    char buffer[4096];
    const std::size_t room = std::min(controller_.room(), sizeof buffer);
    if (room == 0) return;
    const ssize_t n = read(pty_.masterFd(), buffer, room);
    if (n <= 0) return;
    for (const StationEvent& event :
         controller_.fromStation(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      switch (event.kind) {
        case StationEvent::Kind::keyUp:
          trace("key-up: transmitting");
          break;
        case StationEvent::Kind::keyDown:
          trace("key-down: queued behind the text");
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
        case StationEvent::Kind::air:
          break;
      }
    }
  }

  void passToStation(const std::string& bytes) {
    if (const std::size_t dropped = pty_.passToStation(bytes))
      trace("station not reading: " + std::to_string(dropped) + " bytes dropped");
  }

  const Options& o_;
  SoundController controller_;
  std::unique_ptr<Ptt> ptt_;
  controller::PseudoTerminal pty_;
  std::optional<controller::DeviceLink> link_;
  std::unique_ptr<AudioDevice> audio_;
  std::vector<float> heard_, sent_;
  std::optional<Publisher> publisher_;
  std::size_t sinceStatus_ = 0;  // samples heard since the last air status went out
  bool keyed_ = false;
  bool held_ = false;
};

}  // namespace
}  // namespace vok::rtty

int main(int argc, char** argv) {
  using namespace vok::rtty;
  return vok::controller::runProgram<SoundCtl>("vok232-soundctl", parse, argc, argv);
}
