// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "rtty/wav.h"

namespace vok::rtty {

LinkMixer::LinkMixer(int sampleRate, double level, std::optional<double> snrDb, std::uint64_t seed,
                     double gain)
    : sampleRate_(sampleRate), level_(level), snrDb_(snrDb), seed_(seed), gain_(gain) {
  // The noise is set against the tone as heard, after the gain. The second seed differs so that
  // the two peers do not hear the same noise.
  if (snrDb) {
    noise_[0].emplace(sampleRate, level * gain, *snrDb, seed);
    noise_[1].emplace(sampleRate, level * gain, *snrDb, seed + 1);
  }
}

void LinkMixer::setChannel(const ChannelOptions& channel, const ModemOptions& modem) {
  ChannelOptions o = channel;
  // The link's own ratio replaces whatever the caller's channel options hold.
  o.snrDb = snrDb_;
  for (int p = 0; p < 2; ++p) {
    // Seeds 2 and 3 above the link's keep the two ways apart from each other and from the plain
    // noise.
    channel_[p] = std::make_unique<Channel>(o, sampleRate_, level_ * gain_, modem, seed_ + 2 + p);
  }
}

void LinkMixer::fromPeer(int peer, const short* samples, std::size_t n) {
  said_[peer].insert(said_[peer].end(), samples, samples + n);
}

void LinkMixer::toPeer(int peer, short* out, std::size_t n) {
  std::deque<short>& other = said_[1 - peer];
  // Starts as silence, so a short queue leaves zeros at the end: with 100 samples waiting and n at
  // 160, the last 60 carry only what the channel or noise adds.
  scratch_.assign(n, 0.0f);
  for (std::size_t i = 0; i < n && !other.empty(); ++i) {
    scratch_[i] = static_cast<float>(gain_ * fromPcm(other.front()));
    other.pop_front();
  }
  // The channel was given the ratio in setChannel(), so the plain noise is used only without one.
  if (channel_[peer])
    channel_[peer]->process(scratch_.data(), n);
  else if (noise_[peer])
    noise_[peer]->add(scratch_.data(), n);
  for (std::size_t i = 0; i < n; ++i) out[i] = toPcm(scratch_[i]);
}

std::string linkHello(int sampleRate) {
  std::string hello = "VOKA";
  // Lowest byte first: 8000 is 0x1F40 and goes out as 40 1F 00 00.
  for (int i = 0; i < 4; ++i) hello += static_cast<char>((sampleRate >> (8 * i)) & 0xFF);
  return hello;
}

int linkConnect(const std::string& path, int sampleRate) {
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("audio link " + path + ": " + why);
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps room for the terminating zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) throw fail("the path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw fail(std::strerror(errno));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may change errno, so it is kept for the message.
    const int saved = errno;
    close(fd);
    throw fail(std::string("cannot connect: ") + std::strerror(saved));
  }
  std::string hello;
  while (hello.size() < 8) {
    char buffer[8];
    // A stream may give the hello in pieces. Asking only for what is left of the 8 bytes leaves
    // the first audio block unread for the caller.
    const ssize_t n = read(fd, buffer, 8 - hello.size());
    if (n <= 0) {
      close(fd);
      throw fail("closed before its hello (are two peers on it already?)");
    }
    hello.append(buffer, static_cast<std::size_t>(n));
  }
  if (hello.compare(0, 4, "VOKA") != 0) {
    close(fd);
    throw fail("this is not an audio link");
  }
  if (hello != linkHello(sampleRate)) {
    int rate = 0;
    // Without the cast a byte of 0x80 or more could extend its sign over the higher bytes.
    for (int i = 0; i < 4; ++i) rate |= static_cast<unsigned char>(hello[4 + i]) << (8 * i);
    close(fd);
    throw fail("runs at " + std::to_string(rate) + " Hz, not " + std::to_string(sampleRate));
  }
  // The caller owns the socket from here; the failures above close it before they throw.
  return fd;
}

}  // namespace vok::rtty
