#include "platform/posix/speaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#ifndef VOK_HAVE_ALSA
#define VOK_HAVE_ALSA 0
#endif
#if VOK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "platform/posix/terminal.h"
#include "platform/posix/tone_synth.h"

namespace vok {

namespace {

timespec toTimespec(double ms) {
  if (ms < 0.0) ms = 0.0;
  const auto ns = static_cast<long long>(ms * 1e6);
  return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// Sleeps until monotonicMs() reaches `target`. Relative sleeps, so that a clock sped up
// for tests (libfaketime) speeds them too.
void sleepUntil(double target) {
  for (;;) {
    const double left = target - monotonicMs();
    if (left <= 0.0) return;
    const timespec ts = toTimespec(left);
    if (::nanosleep(&ts, nullptr) != 0 && errno == EINTR) throwIfStopRequested();
  }
}

double unitsMs(int units) { return units * kToneUnitMs; }

void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the bell is gone: nothing to be done
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The N of "eventN", or -1 for any other name.
int eventNumber(const char* name) {
  if (std::strncmp(name, "event", 5) != 0) return -1;
  const char* digits = name + 5;
  if (*digits == '\0' || std::strlen(digits) > 6) return -1;
  for (const char* p = digits; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return -1;
  return std::atoi(digits);
}

bool playsTones(int fd) {
  constexpr std::size_t kBitsPerLong = 8 * sizeof(unsigned long);
  unsigned long bits[SND_MAX / kBitsPerLong + 1] = {};
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
  return (bits[SND_TONE / kBitsPerLong] >> (SND_TONE % kBitsPerLong)) & 1u;
}

}  // namespace

double monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// --- the timeline ---

ToneTimeline::Slot ToneTimeline::book(double ms) {
  double now = monotonicMs();
  const bool sounding = now < endMs_;
  double start = now;
  if (sounding) {
    sleepUntil(endMs_);
    now = monotonicMs();
    start = now - endMs_ <= kLateMs ? endMs_ : now;
  }
  endMs_ = start + ms;
  return Slot{start, endMs_, !sounding};
}

ToneTimeline::Slot ToneTimeline::bookNow(double ms) {
  const double now = monotonicMs();
  const bool sounding = now < endMs_;
  endMs_ = now + ms;
  return Slot{now, endMs_, !sounding};
}

// --- the terminal bell ---

void BellSpeaker::ring() { writeAll(fd_, "\a", 1); }

void BellSpeaker::beep() { ring(); }

void BellSpeaker::tone(int /*hertz*/, int units) {
  if (units < 1) return;
  if (timeline_.book(unitsMs(units)).startsRun) ring();
}

// --- the PC speaker ---

PcSpeaker::PcSpeaker(int deviceFd, int bellFd) : fd_(deviceFd), bell_(bellFd) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    failed_ = true;  // no way to stop a tone on time: ring the bell instead
    return;
  }
  // The helper inherits a mask with every signal blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    stopper_ = std::thread([this] { runStopper(); });
  } catch (...) {
    failed_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PcSpeaker::~PcSpeaker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  if (stopper_.joinable()) {
    wakeStopper();
    stopper_.join();
  }
  if (!failed_) send(0);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  ::close(fd_);
}

bool PcSpeaker::send(int hertz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = hertz;
  for (;;) {
    const ssize_t n = ::write(fd_, &event, sizeof event);
    if (n == static_cast<ssize_t>(sizeof event)) return true;
    if (n < 0 && errno == EINTR) continue;
    failed_ = true;
    return false;
  }
}

void PcSpeaker::start(int hertz, double endMs) {
  // The kernel's driver plays 20 Hz to 32767 Hz; anything else is silence.
  if (!send(hertz >= 20 && hertz <= 32767 ? hertz : 0)) return;
  stopAtMs_ = endMs + kStopGraceMs;
  stopArmed_ = true;
  wakeStopper();
}

void PcSpeaker::beep() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) {
      start(kBeepHertz, timeline_.bookNow(unitsMs(kBeepUnits)).endMs);
      if (!failed_) return;
    }
  }
  bell_.beep();
}

void PcSpeaker::tone(int hertz, int units) {
  if (units < 1) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failed_) {
      lock.unlock();
      const ToneTimeline::Slot slot = timeline_.book(unitsMs(units));
      lock.lock();
      if (!failed_) start(hertz, slot.endMs);
      if (!failed_) return;
    }
  }
  bell_.tone(hertz, units);
}

void PcSpeaker::wakeStopper() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PcSpeaker::runStopper() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_) return;
    timespec timeout{};
    timespec* wait = nullptr;  // nothing to stop: sleep until woken
    if (stopArmed_) {
      const double left = stopAtMs_ - monotonicMs();
      if (left <= 0.0) {
        if (!failed_) send(0);
        stopArmed_ = false;
        continue;
      }
      timeout = toTimespec(left);
      wait = &timeout;
    }
    lock.unlock();
    pollfd wake{wakeFd_, POLLIN, 0};
    ::ppoll(&wake, 1, wait, nullptr);
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    lock.lock();
  }
}

// --- the sound card ---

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

// --- choosing ---

int openToneDevice(const std::string& dir, std::string* path) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  std::vector<std::pair<int, std::string>> events;
  while (const dirent* entry = ::readdir(d)) {
    const int n = eventNumber(entry->d_name);
    if (n >= 0) events.emplace_back(n, entry->d_name);
  }
  ::closedir(d);
  std::sort(events.begin(), events.end());

  for (const auto& [number, name] : events) {
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (playsTones(fd)) {
      if (path != nullptr) *path = candidate;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

std::unique_ptr<Speaker> openSpeaker(std::string* chosenName) {
  return openSpeaker(SpeakerProbe{}, chosenName);
}

std::unique_ptr<Speaker> openSpeaker(const SpeakerProbe& probe, std::string* chosenName) {
  std::string devicePath;
  const int fd = openToneDevice(probe.inputDir, &devicePath);
  if (fd >= 0) {
    if (chosenName != nullptr) *chosenName = "pc speaker " + devicePath;
    return std::make_unique<PcSpeaker>(fd, probe.bellFd);
  }
  if (probe.trySoundCard) {
    if (auto card = openSoundCard(probe.soundCard, probe.bellFd)) {
      if (chosenName != nullptr) *chosenName = "sound card (ALSA " + probe.soundCard + ")";
      return card;
    }
  }
  if (chosenName != nullptr) *chosenName = "terminal bell";
  return std::make_unique<BellSpeaker>(probe.bellFd);
}

}  // namespace vok
