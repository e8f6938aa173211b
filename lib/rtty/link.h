// SPDX-License-Identifier: GPL-3.0-or-later
// The audio link: two modems exchanging 16-bit PCM over a local socket, as two radios
// on one frequency would, with white noise added at a chosen SNR.
//
// How it works: the link listens on a Unix stream socket. Each peer (the station's
// controller, the remote terminal) that connects gets a hello, "VOKA" and the sample
// rate as a 32-bit little-endian number, then a block of samples every block time: what
// the other peer sent (silence where it has sent nothing yet) plus noise. The link is
// the peers' clock, as a sound card is: a peer answers each block it hears with as many
// samples of its own transmitter (silence when it does not transmit), and the next
// block goes out only when both peers have answered the last. Samples are
// 16-bit little-endian, mono. A third peer is turned away (the socket closed at once).
//
// LinkMixer is the link without sockets (the benchmark and the tests drive it
// directly). linkConnect is a peer's side: it throws std::runtime_error naming the
// socket and the reason when it cannot connect, or when the link runs at another rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtty/channel.h"
#include "rtty/noise.h"

namespace vok::rtty {

class LinkMixer {
 public:
  // snrDb: the noise added to what each peer hears; none for a clean link. level: the
  // peak of the modems' tone. gain: what is heard of what is sent, as a radio's
  // receiver gives a signal back far below the level its transmitter was given, so that
  // strong noise still fits the 16-bit samples; the ratio refers to the tone as heard.
  LinkMixer(int sampleRate, double level, std::optional<double> snrDb, std::uint64_t seed = 1,
            double gain = kLinkGain);
  static constexpr double kLinkGain = 0.1;

  // Samples peer (0 or 1) sent.
  void fromPeer(int peer, const short* samples, std::size_t n);
  // The next n samples peer hears.
  void toPeer(int peer, short* out, std::size_t n);
  // The peer went away: what it sent and had not yet been heard is dropped.
  void dropPeer(int peer) { said_[peer].clear(); }
  // Puts the HF channel (channel.h) between the peers, each way on its own, with the
  // noise at the link's SNR; `modem` gives the tones of another station on it.
  void setChannel(const ChannelOptions& channel, const ModemOptions& modem);

 private:
  std::deque<short> said_[2];  // sent by each peer, not yet heard by the other
  std::optional<Noise> noise_[2];
  std::unique_ptr<Channel> channel_[2];
  int sampleRate_;
  double level_;
  std::optional<double> snrDb_;
  std::uint64_t seed_;
  double gain_;
  std::vector<float> scratch_;
};

// Connects to the link at `path` running at `sampleRate`; returns the socket.
int linkConnect(const std::string& path, int sampleRate);

// The hello the link sends a peer.
std::string linkHello(int sampleRate);

}  // namespace vok::rtty
