// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/posix/speaker.h"

#ifndef VOK_HAVE_ALSA
#define VOK_HAVE_ALSA 0
#endif
#if VOK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "platform/posix/speaker_parts.h"
#include "platform/posix/tone_synth.h"
#include "terminal/terminal.h"

namespace vok {

using namespace speaker_parts;

#if VOK_HAVE_ALSA
namespace {

// ALSA reports its troubles on standard error, the SysOp's screen; the station keeps
// quiet about a missing card and falls back instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct HwParamsDeleter {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
struct SwParamsDeleter {
  void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};

class SoundCardSpeaker : public Speaker {
 public:
  SoundCardSpeaker(snd_pcm_t* pcm, unsigned rate, unsigned channels, snd_pcm_uframes_t buffer,
                   snd_pcm_uframes_t period, int bellFd)
      : pcm_(pcm),
        rate_(rate),
        channels_(channels),
        buffer_(buffer),
        lead_(period + rate / 100),
        bell_(bellFd) {}
  ~SoundCardSpeaker() override { snd_pcm_close(pcm_); }
  SoundCardSpeaker(const SoundCardSpeaker&) = delete;
  SoundCardSpeaker& operator=(const SoundCardSpeaker&) = delete;

  void beep() override {
    if (failed_ || !play(kBeepHertz, kBeepUnits)) bell_.beep();
  }

  void tone(int hertz, int units) override {
    if (units < 1) return;
    if (failed_ || !waitForRoom() || !play(hertz, units)) bell_.tone(hertz, units);
  }

 private:
  // Frames queued on the card and not yet played; -1 when the card failed.
  long queued() {
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    if (avail == -EPIPE || avail == -ESTRPIPE) {  // ran dry after the last tone, or suspended
      if (snd_pcm_prepare(pcm_) < 0) return -1;
      return 0;
    }
    if (avail < 0) return -1;
    const auto left = static_cast<long>(buffer_) - static_cast<long>(avail);
    return left > 0 ? left : 0;
  }

  // Waits until the tone on the card has at most lead_ frames left.
  bool waitForRoom() {
    for (;;) {
      const long left = queued();
      if (left < 0) return fail();
      if (left <= static_cast<long>(lead_)) return true;
      const double ms = 1000.0 * static_cast<double>(left - static_cast<long>(lead_)) / rate_;
      sleepUntil(monotonicMs() + ms);
    }
  }

  bool play(int hertz, int units) {
    const std::vector<std::int16_t> mono =
        synthesizeTone(hertz, unitsMs(units), static_cast<int>(rate_));
    std::vector<std::int16_t> frames;
    const std::vector<std::int16_t>* out = &mono;
    if (channels_ > 1) {
      frames.reserve(mono.size() * channels_);
      for (std::int16_t s : mono) frames.insert(frames.end(), channels_, s);
      out = &frames;
    }
    const std::int16_t* data = out->data();
    auto left = static_cast<snd_pcm_uframes_t>(mono.size());
    // The card may take at most this long beyond the tone itself before it counts as stalled.
    const double giveUp = monotonicMs() + unitsMs(units) + 1000.0;
    while (left > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
      if (n > 0) {
        data += static_cast<std::size_t>(n) * channels_;
        left -= static_cast<snd_pcm_uframes_t>(n);
        continue;
      }
      if (n == -EAGAIN || n == 0) {
        if (monotonicMs() > giveUp) return fail();
        const int ready = snd_pcm_wait(pcm_, 100);
        if (ready == -EINTR) throwIfStopRequested();
        continue;
      }
      if (n == -EINTR) {
        throwIfStopRequested();
        continue;
      }
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return fail();
    }
    return true;
  }

  bool fail() {
    failed_ = true;
    snd_pcm_drop(pcm_);
    return false;
  }

  snd_pcm_t* pcm_;
  unsigned rate_;
  unsigned channels_;
  snd_pcm_uframes_t buffer_;  // frames the card holds
  snd_pcm_uframes_t lead_;    // frames still to play when the next tone is queued
  BellSpeaker bell_;
  bool failed_ = false;
};

// Sets the card up as described in the header; false when it will not take it.
bool setUp(snd_pcm_t* pcm, unsigned* rate, unsigned* channels, snd_pcm_uframes_t* buffer,
           snd_pcm_uframes_t* period) {
  snd_pcm_hw_params_t* rawHw = nullptr;
  if (snd_pcm_hw_params_malloc(&rawHw) < 0) return false;
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> hw(rawHw);
  if (snd_pcm_hw_params_any(pcm, hw.get()) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, hw.get(), SND_PCM_FORMAT_S16_LE) < 0) return false;
  snd_pcm_hw_params_set_rate_resample(pcm, hw.get(), 1);
  *channels = 1;
  if (snd_pcm_hw_params_set_channels_near(pcm, hw.get(), channels) < 0) return false;
  *rate = 44100;
  if (snd_pcm_hw_params_set_rate_near(pcm, hw.get(), rate, nullptr) < 0) return false;
  unsigned periodUs = 20000;
  unsigned bufferUs = 250000;
  snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &periodUs, nullptr);
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &bufferUs, nullptr);
  if (snd_pcm_hw_params(pcm, hw.get()) < 0) return false;
  if (snd_pcm_hw_params_get_buffer_size(hw.get(), buffer) < 0) return false;
  int dir = 0;
  if (snd_pcm_hw_params_get_period_size(hw.get(), period, &dir) < 0) return false;
  if (*channels < 1 || *rate < 8000 || *buffer == 0) return false;

  snd_pcm_sw_params_t* rawSw = nullptr;
  if (snd_pcm_sw_params_malloc(&rawSw) < 0) return false;
  std::unique_ptr<snd_pcm_sw_params_t, SwParamsDeleter> sw(rawSw);
  if (snd_pcm_sw_params_current(pcm, sw.get()) < 0) return false;
  // Start with the first frames queued, and play silence, not stale samples, once the
  // last tone has run out.
  snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), 1);
  snd_pcm_sw_params_set_avail_min(pcm, sw.get(), *period);
  snd_pcm_uframes_t boundary = 0;
  if (snd_pcm_sw_params_get_boundary(sw.get(), &boundary) == 0) {
    snd_pcm_sw_params_set_silence_threshold(pcm, sw.get(), 0);
    snd_pcm_sw_params_set_silence_size(pcm, sw.get(), boundary);
  }
  return snd_pcm_sw_params(pcm, sw.get()) == 0;
}

}  // namespace
#endif

bool soundCardBuilt() { return VOK_HAVE_ALSA != 0; }

std::unique_ptr<Speaker> openSoundCard([[maybe_unused]] const std::string& device,
                                       [[maybe_unused]] int bellFd) {
#if VOK_HAVE_ALSA
  snd_lib_error_set_handler(quietAlsa);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return nullptr;
  unsigned rate = 0, channels = 0;
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (!setUp(pcm, &rate, &channels, &buffer, &period)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<SoundCardSpeaker>(pcm, rate, channels, buffer, period, bellFd);
#else
  return nullptr;
#endif
}

}  // namespace vok
