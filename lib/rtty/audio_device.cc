// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/audio_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "rtty/link.h"
#include "rtty/resampler.h"
#include "rtty/wav.h"

namespace vok::rtty {
namespace {

// Samples cross the socket as 16-bit PCM, low byte first, both ways. The object owns the
// descriptor linkConnect gives it and closes it at the end.
class LinkAudio : public AudioDevice {
 public:
  LinkAudio(const std::string& path, int sampleRate)
      : path_(path), fd_(linkConnect(path, sampleRate)) {}
  ~LinkAudio() override { close(fd_); }
  int pollFd() const override { return fd_; }

  bool read(std::vector<float>& heard) override {
    heard.clear();
    char buffer[8192];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // End of stream is the link closing. An interrupted or empty read is not: it returns true with
    // nothing heard, while other errors end the audio.
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    pending_.append(buffer, static_cast<std::size_t>(n));
    // A stream can split a sample between two reads. Of 5 pending bytes, 2 samples are taken, 4
    // bytes erased, and the fifth waits to be the low byte of the next.
    const std::size_t whole = pending_.size() / 2;
    for (std::size_t i = 0; i < whole; ++i) {
      // Where char is signed, a low byte of 0x80 or more would without the casts be sign-extended
      // over the high one. FF FF gives 65535, which as a short is -1.
      const auto pcm = static_cast<short>(static_cast<unsigned char>(pending_[2 * i]) |
                                          static_cast<unsigned char>(pending_[2 * i + 1]) << 8);
      heard.push_back(fromPcm(pcm));
    }
    pending_.erase(0, 2 * whole);
    return true;
  }

  void write(const float* sent, std::size_t n) override {
    std::string bytes;
    bytes.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      // Unsigned, so that the shift brings in zeros: -2 becomes 0xFFFE and goes out as FE FF.
      const auto pcm = static_cast<unsigned short>(toPcm(sent[i]));
      bytes += static_cast<char>(pcm & 0xFF);
      bytes += static_cast<char>(pcm >> 8);
    }
    // The link reads every peer all the time; a write that fails means it has gone,
    // which the next read reports.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += static_cast<std::size_t>(w);
    }
  }

 private:
  std::string path_;
  int fd_;
  std::string pending_;  // an odd byte waiting for its pair
};

class WavAudio : public AudioDevice {
 public:
  WavAudio(const std::optional<std::string>& in, const std::optional<std::string>& out,
           int sampleRate, double seconds)
      : out_(out) {
    sent_.sampleRate = sampleRate;
    if (in) {
      heard_ = readWav(*in);
      if (heard_.sampleRate != sampleRate) {
        // A recording at another rate (a sound card's 44100 or 48000 Hz): heard at the
        // modem's, with as much silence after it as the resampler's filter holds back.
        Resampler resampler(heard_.sampleRate, sampleRate);
        std::vector<float> at;
        // The silence must be in place before process() runs: a tenth of a second, 4410 samples at
        // 44100 Hz.
        heard_.samples.resize(
            heard_.samples.size() + static_cast<std::size_t>(heard_.sampleRate / 10), 0.0f);
        resampler.process(heard_.samples.data(), heard_.samples.size(), at);
        heard_.samples = std::move(at);
        heard_.sampleRate = sampleRate;
      }
    } else {
      heard_.sampleRate = sampleRate;
      heard_.samples.assign(static_cast<std::size_t>(seconds * sampleRate), 0.0f);
    }
    // 20 ms of samples: 160 at 8000 Hz, 220 at 11025 Hz, where the division drops the half.
    block_ = static_cast<std::size_t>(sampleRate / 50);
  }
  // The output file is written here and nowhere else, so the device must be destroyed for what was
  // sent to be kept.
  ~WavAudio() override {
    if (!out_) return;
    try {
      writeWav(*out_, sent_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());  // a destructor cannot throw
    }
  }
  int pollFd() const override { return -1; }
  bool read(std::vector<float>& heard) override {
    // At the end heard is left as it was, perhaps still holding the last block, so a caller must
    // go by the return value.
    if (at_ >= heard_.samples.size()) return false;
    const std::size_t n = std::min(block_, heard_.samples.size() - at_);
    heard.assign(heard_.samples.begin() + static_cast<std::ptrdiff_t>(at_),
                 heard_.samples.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return true;
  }
  void write(const float* sent, std::size_t n) override {
    sent_.samples.insert(sent_.samples.end(), sent, sent + n);
  }

 private:
  std::optional<std::string> out_;
  Wav heard_;
  Wav sent_;
  std::size_t at_ = 0;
  std::size_t block_ = 160;
};

}  // namespace

std::unique_ptr<AudioDevice> openLinkAudio(const std::string& socketPath, int sampleRate) {
  return std::make_unique<LinkAudio>(socketPath, sampleRate);
}

std::unique_ptr<AudioDevice> openWavAudio(const std::optional<std::string>& in,
                                          const std::optional<std::string>& out, int sampleRate,
                                          double seconds) {
  return std::make_unique<WavAudio>(in, out, sampleRate, seconds);
}

}  // namespace vok::rtty
