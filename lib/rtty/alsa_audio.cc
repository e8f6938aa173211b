// SPDX-License-Identifier: GPL-3.0-or-later
// The sound card through ALSA (audio_device.h). Without libasound the openers throw.
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rtty/audio_device.h"
#include "rtty/wav.h"

#ifdef VOK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace vok::rtty {

#ifdef VOK_HAVE_ALSA
namespace {

std::runtime_error alsaError(const std::string& device, const std::string& step, int code) {
  return std::runtime_error("sound card " + device + ": " + step + ": " + snd_strerror(code));
}

// Opens one direction, 16 bits mono at `rate`, 20 ms periods, non-blocking.
snd_pcm_t* openPcm(const std::string& device, snd_pcm_stream_t stream, int rate) {
  snd_pcm_t* pcm = nullptr;
  const char* what = stream == SND_PCM_STREAM_CAPTURE ? "open for capture" : "open for playback";
  if (const int e = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK); e < 0) {
    throw alsaError(device, what, e);
  }
  const unsigned latency = 100000;  // microseconds of buffer
  // One channel, so a frame is one sample; the 1 after the rate lets ALSA resample when the card
  // does not run at it. The latency is 100 ms, 800 samples at 8000 Hz.
  if (const int e = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                       static_cast<unsigned>(rate), 1, latency);
      e < 0) {
    // No one owns the handle until it is returned, so it is closed here before the throw.
    snd_pcm_close(pcm);
    throw alsaError(device, "16-bit mono at " + std::to_string(rate) + " Hz", e);
  }
  return pcm;
}

class AlsaAudio : public AudioDevice {
 public:
  AlsaAudio(const std::string& device, int rate) : device_(device) {
    capture_ = openPcm(device, SND_PCM_STREAM_CAPTURE, rate);
    // A constructor that throws never gets its destructor run, so each failure from here on closes
    // what is already open.
    try {
      playback_ = openPcm(device, SND_PCM_STREAM_PLAYBACK, rate);
    } catch (...) {
      snd_pcm_close(capture_);
      throw;
    }
    pollfd fd{};
    // pollFd() can give out just one descriptor, so a device that needs more, or has none, is
    // refused.
    if (snd_pcm_poll_descriptors(capture_, &fd, 1) != 1) {
      snd_pcm_close(capture_);
      snd_pcm_close(playback_);
      throw std::runtime_error("sound card " + device + ": no poll descriptor for capture");
    }
    fd_ = fd.fd;
    // Capture runs from here on: a caller that polls before its first read() would otherwise wait
    // on a stream that has not started.
    snd_pcm_start(capture_);
  }
  ~AlsaAudio() override {
    snd_pcm_close(capture_);
    snd_pcm_close(playback_);
  }
  int pollFd() const override { return fd_; }

  // At most one buffer a call: a device that is not paced by a clock (the null
  // device) has samples without end, and the caller answers each call before the next.
  bool read(std::vector<float>& heard) override {
    heard.clear();
    short buffer[4096];
    for (;;) {
      const snd_pcm_sframes_t n = snd_pcm_readi(capture_, buffer, 4096);
      if (n == -EAGAIN) return true;
      if (n < 0) {
        // An overrun stops the stream. snd_pcm_recover prepares it again (the last 1 keeps it from
        // printing), but capture must then be started by hand before the loop reads again. What
        // was lost in between is not made up.
        if (snd_pcm_recover(capture_, static_cast<int>(n), 1) < 0) return false;
        ++xruns_;
        snd_pcm_start(capture_);
        continue;
      }
      for (snd_pcm_sframes_t i = 0; i < n; ++i) heard.push_back(fromPcm(buffer[i]));
      return true;
    }
  }

  void write(const float* sent, std::size_t n) override {
    std::vector<short> pcm(n);
    for (std::size_t i = 0; i < n; ++i) pcm[i] = toPcm(sent[i]);
    std::size_t done = 0;
    while (done < n) {
      const snd_pcm_sframes_t w =
          snd_pcm_writei(playback_, pcm.data() + done, static_cast<snd_pcm_uframes_t>(n - done));
      if (w == -EAGAIN) return;  // the card is full: as much as a period late at worst
      if (w < 0) {
        if (snd_pcm_recover(playback_, static_cast<int>(w), 1) < 0) return;
        ++xruns_;
        // done has not moved, so the loop offers the same samples again once the stream is
        // prepared.
        continue;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  std::size_t xruns() const override { return xruns_; }

 private:
  std::string device_;
  snd_pcm_t* capture_ = nullptr;
  snd_pcm_t* playback_ = nullptr;
  int fd_ = -1;
  // Capture and playback count into this one figure, and only after a recovery that worked.
  std::size_t xruns_ = 0;
};

class Playback : public AlsaPlayback {
 public:
  Playback(const std::string& device, int rate)
      : pcm_(openPcm(device, SND_PCM_STREAM_PLAYBACK, rate)) {}
  ~Playback() override { snd_pcm_close(pcm_); }
  void play(const short* samples, std::size_t n) override {
    const snd_pcm_sframes_t w = snd_pcm_writei(pcm_, samples, n);
    // A full buffer is no error, its samples are just dropped. After an underrun this block is
    // lost too, and the recovery readies the stream for the next.
    if (w < 0 && w != -EAGAIN) snd_pcm_recover(pcm_, static_cast<int>(w), 1);
  }

 private:
  snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<AudioDevice> openAlsaAudio(const std::string& device, int sampleRate) {
  return std::make_unique<AlsaAudio>(device, sampleRate);
}

std::unique_ptr<AlsaPlayback> openAlsaPlayback(const std::string& device, int sampleRate) {
  return std::make_unique<Playback>(device, sampleRate);
}

#else

std::unique_ptr<AudioDevice> openAlsaAudio(const std::string& device, int) {
  throw std::runtime_error("sound card " + device + ": built without ALSA (libasound2-dev)");
}

// Null, where openAlsaAudio throws: a caller must test the pointer before play().
std::unique_ptr<AlsaPlayback> openAlsaPlayback(const std::string&, int) { return nullptr; }

#endif

}  // namespace vok::rtty
