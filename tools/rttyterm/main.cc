// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-rttyterm: the remote station's RTTY terminal, the same modem the other way
// round. What is typed goes out as RTTY audio, a line at a time; what is heard is shown.
//
// How it works: one loop polls the stop handlers' wake-up pipe (terminal/terminal.h),
// standard input and the audio. Each line typed (ended by Enter) is sent in one
// transmission: key-up, the line with CR LF, key-down; a line typed while one goes out
// follows it on the same carrier (a gap of silence between them would cost the far
// receiver its timing and its shift), and a line waits while the far station's
// carrier is heard (half duplex: keying up over it would lose the rest of what it
// sends). With --waterfall the receiver's view of the air (the spectrum, the tuning it
// found, the levels) goes to stderr twice a second. The receiver is muted while the
// terminal transmits. What is heard goes to standard output with each
// CR, LF or CR LF shown as one line end; the far station's carrier coming and going is traced on
// stderr with --verbose. With --visit the terminal is the scripted visitor of the
// controller stand-in (controller/visitor.h) on the air: it logs on with --logon, uses the
// mailbox, checks every reply, and then hands the terminal over to standard input.
// Over the air the station's setup cannot be heard, so the visit begins (after a quiet
// moment) when the terminal starts: start it when the station waits for a logon.
//
// Failures at start (a bad option, an audio device or rig that will not open) print
// what is wrong on stderr and end with status 1 (2 for a bad option). The end of the
// audio ends the terminal, as does the end of standard input once the last line has
// gone out (unless a file is heard: then its end), with status 0; a visit that failed a
// check makes it 1, and so does audio that ends before what was typed has gone out (a
// --wav-out file too short for its text, which it says).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "controller/visitor.h"
#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/program_options.h"
#include "rtty/receiver.h"
#include "terminal/terminal.h"

namespace vok::rtty {
namespace {

constexpr const char* kUsage =
    "usage: vok232-rttyterm AUDIO [MODEM] [PTT] [--visit --logon WORD [--reply-timeout SEC]]\n"
    "                      [--waterfall] [--verbose]\n"
    "  --visit             log on and use the mailbox as the scripted visitor first\n"
    "  --logon WORD        the station's logon word, for --visit\n"
    "  --reply-timeout SEC longest silence of the station during a reply (default 120)\n"
    "  --waterfall         show the spectrum heard and the tuning on stderr\n"
    "  --verbose           trace the far carrier and the PTT on stderr\n"
    "  --version           print the version and end\n"
    "  --help              this text\n";

struct Options {
  ModemOptions modem;
  AudioOptions audio;
  PttOptions ptt;
  bool visit = false;
  std::string logon;
  double replyTimeout = 120;
  bool waterfall = false;
  bool verbose = false;
};

Options parse(int argc, char** argv) {
  Options o;
  options::Parser p;
  addModemOptions(p, o.modem);
  addAudioOptions(p, o.audio);
  addPttOptions(p, o.ptt);
  p.flag("visit", [&o] { o.visit = true; });
  p.value("logon", [&o](const std::string& v) { o.logon = v; });
  p.value("reply-timeout", [&o](const std::string& v) {
    o.replyTimeout = number("--reply-timeout", v, 0.001, 1e6, "a number of seconds above 0");
  });
  p.flag("waterfall", [&o] { o.waterfall = true; });
  p.flag("verbose", [&o] { o.verbose = true; });
  options::answer(p.parse(argc, argv), "vok232-rttyterm",
                  std::string(kUsage) + kAudioUsage + kModemUsage + kPttUsage);
  if (o.visit && o.logon.empty()) throw BadOption("--visit needs --logon WORD");
  if (!o.visit && !o.logon.empty()) throw BadOption("--logon is for --visit");
  checkOptions(o.modem, o.audio);
  return o;
}

class Terminal {
 public:
  explicit Terminal(const Options& o)
      : o_(o),
        encoder_(o.modem.figures),
        modulator_(o.modem),
        receiver_(o.modem),
        ptt_(openPtt(o.ptt)),
        audio_(openAudio(o.audio, o.modem.sampleRate)) {
    if (o.visit) {
      controller::VisitorOptions v;
      v.logon = o.logon;
      v.replyTimeout = std::chrono::duration_cast<controller::Clock::duration>(
          std::chrono::duration<double>(o.replyTimeout));
      v.fold = o.modem.figures == Figures::us ? foldIta2Us : foldIta2International;
      const auto now = controller::Clock::now();
      visitor_.emplace(v, std::cout, now);
      visitor_->onStation({controller::StationEvent::Kind::command, "EAS OFF"}, now);
    }
  }
  ~Terminal() { key(false); }

  int run() {
    while (!stopRequested()) {
      if (!pass()) {
        const std::size_t left = modulator_.queuedCodes() + unsent();
        if (o_.audio.wavOut && !o_.audio.wavIn && (left > 0 || modulator_.keyed())) {
          std::cerr << "vok232-rttyterm: the audio ended (--seconds " << o_.audio.seconds
                    << ") before the text had gone out: " << left
                    << " characters not sent; give more --seconds" << std::endl;
          return 1;
        }
        break;
      }
      // A file heard is heard to its end: standard input ending first (a terminal run
      // with nothing to type, to decode a recording) does not cut it short.
      if (inputEnded_ && !visitor_ && modulator_.idle() && lines_.empty() && !o_.audio.wavIn) {
        break;
      }
    }
    return visitFailed_ ? 1 : 0;
  }

 private:
  void trace(const std::string& what) {
    if (o_.verbose) std::cerr << "rttyterm: " << what << std::endl;
  }

  void key(bool on) {
    if (on == keyed_) return;
    keyed_ = on;
    trace(on ? "PTT on" : "PTT off");
    try {
      ptt_->set(on);
    } catch (const std::exception& e) {
      std::cerr << "vok232-rttyterm: " << e.what() << std::endl;
    }
  }

  void transmit(const std::string& text) {
    // Still keyed for the last line: this one follows it on the same carrier.
    if (!modulator_.holdCarrier()) {
      modulator_.keyUp();
      encoder_.resetCase();
    }
    for (std::uint8_t code : encoder_.encode(text)) modulator_.send(code);
    modulator_.keyDown();
  }

  // Characters typed (whole lines) that have not yet been queued.
  std::size_t unsent() const {
    std::size_t n = 0;
    for (const std::string& line : lines_) n += line.size();
    return n;
  }

  bool pass() {
    const bool readInput = !inputEnded_ && !visitor_;
    pollfd fds[3] = {
        {stopWakeFd(), POLLIN, 0},
        {audio_->pollFd(), POLLIN, 0},
        {STDIN_FILENO, POLLIN, 0},
    };
    const bool files = audio_->pollFd() < 0;
    if (poll(fds, readInput ? 3 : 2, files ? 0 : -1) < 0) return true;
    if (readInput && (fds[2].revents & (POLLIN | POLLHUP))) readKeys();
    if (files || (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!audio_->read(heard_)) {
        trace("the audio has ended");
        if (!keyed_) show(receiver_.flush());
        return false;
      }
      if (!heard_.empty()) block();
    }
    const auto now = controller::Clock::now();
    if (visitor_) {
      const std::string text = visitor_->poll(now, receiver_.carrier(), !modulator_.idle());
      if (!text.empty()) transmit(text);
      if (visitor_->done()) {
        if (!visitor_->passed()) visitFailed_ = true;
        visitor_.reset();
        std::cout << "visitor: done; the terminal is yours (type a line and Enter)" << std::endl;
      }
    } else if (!lines_.empty() && (modulator_.keyed() ? !modulator_.idle() : !carrier_)) {
      // Half duplex: a line typed while the far station transmits waits for its
      // carrier to drop, since keying up over it would lose the rest of what it sends.
      // While our own carrier is up, the line follows on it.
      transmit(lines_.front());
      lines_.pop_front();
    }
    return true;
  }

  void readKeys() {
    char buffer[1024];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      inputEnded_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        lines_.push_back(typed_ + "\r\n");
        typed_.clear();
      } else if (buffer[i] != '\r') {
        typed_ += buffer[i];
      }
    }
  }

  void block() {
    sent_.resize(heard_.size());
    const bool keyedBefore = modulator_.keyed();
    modulator_.generate(sent_.data(), sent_.size());
    audio_->write(sent_.data(), sent_.size());
    key(modulator_.keyed());
    // Muted while keyed: neither the own text nor the carrier is heard.
    const bool keyed = keyedBefore || modulator_.keyed();
    const std::string text = receiver_.hear(heard_.data(), heard_.size(), keyed);
    if (o_.waterfall) waterfall(heard_.size());
    if (keyed) return;
    const auto now = controller::Clock::now();
    if (!text.empty()) {
      show(text);
      if (visitor_) visitor_->onStation({controller::StationEvent::Kind::air, text}, now);
    }
    if (receiver_.carrier() != carrier_) {
      carrier_ = receiver_.carrier();
      trace(carrier_ ? "carrier heard" : "carrier gone");
      if (visitor_) {
        visitor_->onStation({carrier_ ? controller::StationEvent::Kind::keyUp
                                      : controller::StationEvent::Kind::keyDown,
                             {}},
                            now);
      }
    }
  }

  // Twice a second, a line of the receiver's view of the air: the passband from 300 to
  // 3300 Hz, 40 Hz a column, shaded from the noise up to 40 dB over it (the tuned tones
  // marked below them by M and S), then the tuning and the levels.
  void waterfall(std::size_t samples) {
    waterfallSamples_ += samples;
    if (waterfallSamples_ < static_cast<std::size_t>(o_.modem.sampleRate / 2)) return;
    waterfallSamples_ = 0;
    const AirStatus air = receiver_.airStatus();
    if (air.binHz <= 0 || air.spectrumDb.empty()) return;
    static const char kShades[] = " .:-=+*#%@";
    std::string row, marks;
    for (double low = 300; low < 3300; low += 40) {
      float top = -200;
      for (auto k = static_cast<std::size_t>(low / air.binHz);
           k < air.spectrumDb.size() && static_cast<double>(k) * air.binHz < low + 40; ++k) {
        top = std::max(top, air.spectrumDb[k]);
      }
      const double level = (top - air.noiseDb) / 40 * 9;
      row += kShades[static_cast<int>(std::clamp(level, 0.0, 9.0))];
      marks += air.markHz >= low && air.markHz < low + 40     ? 'M'
               : air.spaceHz >= low && air.spaceHz < low + 40 ? 'S'
                                                              : ' ';
    }
    char tuning[160];
    std::snprintf(tuning, sizeof tuning, " %+6.1f Hz  signal %6.1f dB  noise %6.1f dB%s%s",
                  air.offsetHz, air.signalDb, air.noiseDb, air.locked ? "  locked" : "",
                  air.keyed ? "  keyed" : "");
    std::cerr << "|" << row << "|" << tuning << "\n|" << marks << "|" << std::endl;
  }

  // Heard text on standard output (the visitor prints its own lines).
  void show(const std::string& text) {
    if (visitor_) return;
    std::string out;
    for (char c : text) {
      if (c == '\r' || (c == '\n' && !lastCr_))
        out += '\n';
      else if (c != '\n')
        out += c;
      lastCr_ = c == '\r';
    }
    std::cout << out << std::flush;
  }

  const Options& o_;
  Ita2Encoder encoder_;
  Modulator modulator_;
  Receiver receiver_;
  std::unique_ptr<Ptt> ptt_;
  std::unique_ptr<AudioDevice> audio_;
  std::optional<controller::Visitor> visitor_;
  std::vector<float> heard_, sent_;
  std::deque<std::string> lines_;  // typed, waiting for the air
  std::string typed_;              // the line being typed
  bool inputEnded_ = false;
  bool keyed_ = false;
  bool carrier_ = false;
  bool lastCr_ = false;
  bool visitFailed_ = false;
  std::size_t waterfallSamples_ = 0;
};

}  // namespace
}  // namespace vok::rtty

int main(int argc, char** argv) {
  using namespace vok::rtty;
  return vok::controller::runProgram<Terminal>("vok232-rttyterm", parse, argc, argv);
}
