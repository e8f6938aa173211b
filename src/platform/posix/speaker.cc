// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/speaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/speaker_parts.h"
#include "terminal/terminal.h"

namespace vok {

namespace speaker_parts {

// Splits milliseconds into whole seconds and remaining nanoseconds, as nanosleep needs tv_nsec
// below one billion: 1500.5 ms gives 1 s and 500500000 ns. A negative time becomes zero.
timespec toTimespec(double ms) {
  if (ms < 0.0) ms = 0.0;
  const auto ns = static_cast<long long>(ms * 1e6);
  return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// Works out the time left afresh on each pass, so a sleep cut short by a signal goes on for the
// remainder only. A stop signal leaves by exception instead.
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

}  // namespace speaker_parts

using namespace speaker_parts;

namespace {

// The N of "eventN", or -1 for any other name.
int eventNumber(const char* name) {
  if (std::strncmp(name, "event", 5) != 0) return -1;
  const char* digits = name + 5;
  // Six digits at most keep the number well within int for atoi.
  if (*digits == '\0' || std::strlen(digits) > 6) return -1;
  for (const char* p = digits; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return -1;
  return std::atoi(digits);
}

// The kernel fills a bit map with one bit per sound code; the division picks the word and the
// remainder the bit within it.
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

// endMs_ changes only after the sleep, so a stop signal thrown from it leaves the earlier booking
// as it was.
ToneTimeline::Slot ToneTimeline::book(double ms) {
  double now = monotonicMs();
  const bool sounding = now < endMs_;
  double start = now;
  if (sounding) {
    sleepUntil(endMs_);
    now = monotonicMs();
    // With the last end at 1000, waking at 1004 starts the tone at 1000, so small delays don't add
    // up; waking at 1015 is past kLateMs and starts it at 1015, keeping its full length.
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

int openToneDevice(const std::string& dir, std::string* path) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  std::vector<std::pair<int, std::string>> events;
  while (const dirent* entry = ::readdir(d)) {
    const int n = eventNumber(entry->d_name);
    if (n >= 0) events.emplace_back(n, entry->d_name);
  }
  ::closedir(d);
  // readdir gives no useful order. Sorting on the number, not the name, puts event2 before
  // event10.
  std::sort(events.begin(), events.end());

  for (const auto& [number, name] : events) {
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The first match is returned open and the caller then owns the descriptor; one that plays no
    // tones is closed before the next is tried.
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
    // The speaker takes over fd and closes it; bellFd is only its fallback.
    return std::make_unique<PcSpeaker>(fd, probe.bellFd);
  }
  if (probe.trySoundCard) {
    // A null card is no error here: control falls through to the bell.
    if (auto card = openSoundCard(probe.soundCard, probe.bellFd)) {
      if (chosenName != nullptr) *chosenName = "sound card (ALSA " + probe.soundCard + ")";
      return card;
    }
  }
  if (chosenName != nullptr) *chosenName = "terminal bell";
  return std::make_unique<BellSpeaker>(probe.bellFd);
}

}  // namespace vok
