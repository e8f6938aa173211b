// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-audiolink: the audio link between two modems with no sound card (see
// rtty/link.h): a Unix socket that two peers connect to, each hearing what the
// other sends plus white noise at the chosen SNR, or through the HF channel (channel.h), block by
// block at the sample rate (or --speed times faster, for sped-up runs). --play also sends what both
// peers hear to a sound card, so the session can be listened to.
//
// Failures at start (a bad option, a socket that cannot be made, a path taken by
// something that is not a socket, a sound card that will not open) print what is wrong
// on stderr and end with status 1 (2 for a bad option). The link runs in lockstep: a
// block goes out when both peers have answered the last, so a late peer slows the link
// and never has silence put into what it sends. A peer that stops answering for two
// seconds, or stops reading for a second of audio, is disconnected. SIGTERM, SIGINT and SIGHUP end
// the link with status 0 and remove the socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "rtty/audio_device.h"
#include "rtty/link.h"
#include "rtty/program_options.h"
#include "terminal/terminal.h"

namespace vok::rtty {
namespace {

constexpr const char* kUsage =
    "usage: vok232-audiolink --socket PATH [--sample-rate HZ] [--snr DB | --clean]\n"
    "                        [--level L] [--seed N] [--speed N] [--play DEVICE] [--verbose]\n"
    "                        [HF CHANNEL]\n"
    "  --socket PATH       the Unix socket the peers connect to (replaced if a socket)\n"
    "  --sample-rate HZ    8000 (default) or 48000, and others from 8000 to 192000\n"
    "  --snr DB            tone power over noise power in 0-4 kHz (default 10)\n"
    "  --clean             no noise\n"
    "  --level L           the modems' tone peak the SNR refers to (default 0.5)\n"
    "  --seed N            of the noise (default 1)\n"
    "  --speed N           run N times faster than real time (default 1)\n"
    "  --play DEVICE       also play what both peers hear on this sound card\n"
    "HF channel (each way on its own; the SNR refers to the signal as sent):\n"
    "  --channel PROFILE   two-path fading: good (0.5 ms, 0.1 Hz), moderate (1 ms,\n"
    "                      0.5 Hz), poor (2 ms, 1 Hz), flutter (0.5 ms, 10 Hz) or none\n"
    "  --offset HZ         shift the signal by HZ (mistuning)\n"
    "  --drift HZ          and drift it by HZ a minute\n"
    "  --interferer HZ     another RTTY station, its mark HZ from 2125 Hz\n"
    "  --interferer-db DB  its level against the signal (default 0)\n"
    "  --carrier HZ        a steady carrier on HZ\n"
    "  --carrier-db DB     its level against the signal (default 0)\n"
    "  --impulses N        N clicks a second on average\n"
    "  --impulse-db DB     their peak against the signal's (default 6)\n"
    "  --noise-band LO:HI  the noise band-limited to LO..HI Hz (default white)\n"
    "  --verbose           trace peers coming and going on stderr\n"
    "  --version           print the version and end\n"
    "  --help              this text\n";

struct Options {
  std::string socket;
  int rate = 8000;
  std::optional<double> snr = 10;
  double level = 0.5;
  std::uint64_t seed = 1;
  double speed = 1;
  std::optional<std::string> play;
  bool verbose = false;
  std::optional<ChannelOptions> channel;  // none: white noise alone
};

ChannelOptions& channelOf(Options& o) {
  if (!o.channel) o.channel.emplace();
  return *o.channel;
}

Options parse(int argc, char** argv) {
  Options o;
  options::Parser p;
  p.value("socket", [&o](const std::string& v) { o.socket = v; });
  p.value("sample-rate", [&o](const std::string& v) {
    o.rate =
        static_cast<int>(number("--sample-rate", v, 8000, 192000, "a rate from 8000 to 192000"));
  });
  p.value("snr", [&o](const std::string& v) {
    o.snr = number("--snr", v, -60, 100, "decibels from -60 to 100");
  });
  p.flag("clean", [&o] { o.snr.reset(); });
  p.value("level", [&o](const std::string& v) {
    o.level = number("--level", v, 0.001, 1, "a peak above 0, at most 1");
  });
  p.value("seed", [&o](const std::string& v) {
    o.seed = static_cast<std::uint64_t>(number("--seed", v, 0, 1e15, "a whole number"));
  });
  p.value("speed", [&o](const std::string& v) {
    o.speed = number("--speed", v, 0.01, 1000, "a factor from 0.01 to 1000");
  });
  p.value("play", [&o](const std::string& v) { o.play = v; });
  p.flag("verbose", [&o] { o.verbose = true; });
  p.value("channel", [&o](const std::string& name) {
    const auto profile = channelProfile(name);
    if (!profile) {
      throw BadOption("--channel wants good, moderate, poor, flutter or none, not \"" + name +
                      "\"");
    }
    channelOf(o).delayMs = profile->delayMs;
    channelOf(o).spreadHz = profile->spreadHz;
  });
  p.value("offset", [&o](const std::string& v) {
    channelOf(o).offsetHz = number("--offset", v, -1000, 1000, "hertz from -1000 to 1000");
  });
  p.value("drift", [&o](const std::string& v) {
    channelOf(o).driftHzPerMinute = number("--drift", v, -100, 100, "hertz a minute, -100 to 100");
  });
  p.value("interferer", [&o](const std::string& v) {
    channelOf(o).interfererOffsetHz =
        number("--interferer", v, -2000, 2000, "hertz from -2000 to 2000");
  });
  p.value("interferer-db", [&o](const std::string& v) {
    channelOf(o).interfererDb = number("--interferer-db", v, -60, 40, "decibels from -60 to 40");
  });
  p.value("carrier", [&o](const std::string& v) {
    channelOf(o).carrierHz = number("--carrier", v, 1, 20000, "a frequency in Hz");
  });
  p.value("carrier-db", [&o](const std::string& v) {
    channelOf(o).carrierDb = number("--carrier-db", v, -60, 40, "decibels from -60 to 40");
  });
  p.value("impulses", [&o](const std::string& v) {
    channelOf(o).impulsesPerSecond = number("--impulses", v, 0, 1000, "clicks a second, 0 to 1000");
  });
  p.value("impulse-db", [&o](const std::string& v) {
    channelOf(o).impulseDb = number("--impulse-db", v, -60, 60, "decibels from -60 to 60");
  });
  p.value("noise-band", [&o](const std::string& band) {
    const auto colon = band.find(':');
    if (colon == std::string::npos)
      throw BadOption("--noise-band wants LO:HI, not \"" + band + "\"");
    channelOf(o).noiseLowHz =
        number("--noise-band", band.substr(0, colon), 0, 20000, "LO:HI in Hz");
    channelOf(o).noiseHighHz =
        number("--noise-band", band.substr(colon + 1), 0, 20000, "LO:HI in Hz");
    if (channelOf(o).noiseHighHz <= channelOf(o).noiseLowHz)
      throw BadOption("--noise-band wants LO below HI, not \"" + band + "\"");
  });
  options::answer(p.parse(argc, argv), "vok232-audiolink", kUsage);
  if (o.socket.empty()) throw BadOption("--socket PATH is needed");
  return o;
}

class Link {
 public:
  explicit Link(const Options& o)
      : o_(o),
        mixer_(o.rate, o.level, o.snr, o.seed),
        block_(static_cast<std::size_t>(o.rate / 50)) {
    if (o.channel) {
      ModemOptions modem;
      modem.sampleRate = o.rate;
      modem.level = o.level;
      mixer_.setChannel(*o.channel, modem);
    }
    if (o.play) player_ = openAlsaPlayback(*o.play, o.rate);
    if (o.play && !player_) throw std::runtime_error("--play: built without ALSA (libasound2-dev)");
    listen();
  }
  ~Link() {
    for (int fd : peers_) {
      if (fd >= 0) close(fd);
    }
    if (listen_ >= 0) {
      close(listen_);
      unlink(o_.socket.c_str());
    }
  }

  int run() {
    std::cout << "audio link: " << o_.socket << std::endl;
    using namespace std::chrono;
    const auto period = duration_cast<steady_clock::duration>(duration<double>(0.02 / o_.speed));
    auto due = steady_clock::now();
    while (!stopRequested()) {
      std::vector<pollfd> fds = {{stopWakeFd(), POLLIN, 0}, {listen_, POLLIN, 0}};
      for (int p = 0; p < 2; ++p) {
        if (peers_[p] >= 0) {
          fds.push_back(
              {peers_[p], static_cast<short>(POLLIN | (out_[p].empty() ? 0 : POLLOUT)), 0});
        }
      }
      const auto wait = answered() ? ceil<milliseconds>(due - steady_clock::now()).count() : 100;
      if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0)
        continue;
      if (fds[1].revents & POLLIN) accept();
      for (std::size_t i = 2; i < fds.size(); ++i) {
        const int p = fds[i].fd == peers_[0] ? 0 : 1;
        if (fds[i].revents & POLLOUT) flush(p);
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readPeer(p);
      }
      // Lockstep: a block goes out only when every peer has answered the last one, so
      // a peer that is late (a busy machine, a sped-up run) delays the link rather than
      // having silence put into the middle of what it sends.
      const auto now = steady_clock::now();
      if (now >= due && answered()) {
        sendBlock();
        due = std::max(due + period, now - 5 * period);  // never a burst to catch up
        lastAnswered_ = now;
      } else if (now >= due && now - lastAnswered_ > seconds(2)) {
        for (int p = 0; p < 2; ++p) {
          if (peers_[p] >= 0 && owed_[p] > 0) dropPeer(p, "stopped answering: disconnected");
        }
      }
    }
    return 0;
  }

 private:
  void trace(const std::string& what) {
    if (o_.verbose) std::cerr << "audiolink: " << what << std::endl;
  }

  // Whether every peer has answered every sample it was sent.
  bool answered() const {
    return (peers_[0] < 0 || owed_[0] == 0) && (peers_[1] < 0 || owed_[1] == 0);
  }

  void listen() {
    struct stat st {};
    if (lstat(o_.socket.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        throw std::runtime_error(o_.socket + " exists and is not a socket: not replaced");
      }
      unlink(o_.socket.c_str());
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (o_.socket.size() >= sizeof address.sun_path) {
      throw std::runtime_error(o_.socket + ": the path is too long for a socket");
    }
    std::memcpy(address.sun_path, o_.socket.c_str(), o_.socket.size() + 1);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 4) != 0) {
      throw std::runtime_error("cannot listen on " + o_.socket + ": " + std::strerror(errno));
    }
  }

  void accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int p = peers_[0] < 0 ? 0 : peers_[1] < 0 ? 1 : -1;
    if (p < 0) {
      trace("a third peer turned away");
      close(fd);
      return;
    }
    peers_[p] = fd;
    out_[p] = linkHello(o_.rate);
    owed_[p] = 0;
    flush(p);
    trace("peer " + std::to_string(p) + " connected");
  }

  void dropPeer(int p, const std::string& why) {
    close(peers_[p]);
    peers_[p] = -1;
    out_[p].clear();
    in_[p].clear();
    owed_[p] = 0;
    mixer_.dropPeer(p);
    trace("peer " + std::to_string(p) + " " + why);
  }

  void readPeer(int p) {
    char buffer[16384];
    const ssize_t n = read(peers_[p], buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      dropPeer(p, "went away");
      return;
    }
    if (n < 0) return;
    in_[p].append(buffer, static_cast<std::size_t>(n));
    const std::size_t whole = in_[p].size() / 2;
    std::vector<short> samples(whole);
    for (std::size_t i = 0; i < whole; ++i) {
      samples[i] = static_cast<short>(static_cast<unsigned char>(in_[p][2 * i]) |
                                      static_cast<unsigned char>(in_[p][2 * i + 1]) << 8);
    }
    in_[p].erase(0, 2 * whole);
    // More than it was sent is not an answer: the rest is dropped to keep the lockstep.
    const std::size_t taken = std::min(whole, owed_[p]);
    owed_[p] -= taken;
    mixer_.fromPeer(p, samples.data(), taken);
  }

  void flush(int p) {
    while (!out_[p].empty()) {
      const ssize_t n = write(peers_[p], out_[p].data(), out_[p].size());
      if (n <= 0) return;
      out_[p].erase(0, static_cast<std::size_t>(n));
    }
  }

  void sendBlock() {
    std::vector<short> heard[2];
    for (int p = 0; p < 2; ++p) {
      heard[p].resize(block_);
      mixer_.toPeer(p, heard[p].data(), block_);
      if (peers_[p] < 0) continue;
      owed_[p] += block_;
      for (short s : heard[p]) {
        out_[p] += static_cast<char>(static_cast<unsigned short>(s) & 0xFF);
        out_[p] += static_cast<char>(static_cast<unsigned short>(s) >> 8);
      }
      if (out_[p].size() > static_cast<std::size_t>(2 * o_.rate)) {
        dropPeer(p, "stopped reading: disconnected");
        continue;
      }
      flush(p);
    }
    if (player_) {
      std::vector<short> both(block_);
      for (std::size_t i = 0; i < block_; ++i) {
        both[i] = static_cast<short>((heard[0][i] + heard[1][i]) / 2);
      }
      player_->play(both.data(), block_);
    }
  }

  const Options& o_;
  LinkMixer mixer_;
  std::size_t block_;
  int listen_ = -1;
  int peers_[2] = {-1, -1};
  std::string out_[2];            // bytes for each peer, not yet taken
  std::string in_[2];             // an odd byte from each peer, waiting for its pair
  std::size_t owed_[2] = {0, 0};  // samples sent to each peer and not yet answered
  std::chrono::steady_clock::time_point lastAnswered_ = std::chrono::steady_clock::now();
  std::unique_ptr<AlsaPlayback> player_;
};

}  // namespace
}  // namespace vok::rtty

int main(int argc, char** argv) {
  using namespace vok::rtty;
  return vok::controller::runProgram<Link>("vok232-audiolink", parse, argc, argv);
}
