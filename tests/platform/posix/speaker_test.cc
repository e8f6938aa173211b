// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix/tone_synth.h"
#include "rtty/wav.h"
#include "session/page_chat.h"

namespace vok {
namespace {

using rtty::writePcmWav;

namespace fs = std::filesystem;

constexpr int kRate = 44100;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vokspeakerXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  std::string path;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int b = size - 1; b >= 0; --b)
    value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(b)));
  return value;
}

struct Wav {
  std::string riff, wave, fmt, data;
  std::uint32_t riffSize, fmtSize, format, channels, rate, byteRate, blockAlign, bits, dataSize;
  std::vector<std::int16_t> samples;
};

Wav readWav(const std::string& path) {
  const std::string b = readFile(path);
  Wav w{};
  if (b.size() < 44) return w;
  w.riff = b.substr(0, 4);
  w.riffSize = le(b, 4, 4);
  w.wave = b.substr(8, 4);
  w.fmt = b.substr(12, 4);
  w.fmtSize = le(b, 16, 4);
  w.format = le(b, 20, 2);
  w.channels = le(b, 22, 2);
  w.rate = le(b, 24, 4);
  w.byteRate = le(b, 28, 4);
  w.blockAlign = le(b, 32, 2);
  w.bits = le(b, 34, 2);
  w.data = b.substr(36, 4);
  w.dataSize = le(b, 40, 4);
  for (std::size_t at = 44; at + 1 < b.size(); at += 2)
    w.samples.push_back(static_cast<std::int16_t>(le(b, at, 2)));
  return w;
}

// Plays tones as the sound-card speaker does: the samples of synthesizeTone, back to back.
class RenderingSpeaker : public Speaker {
 public:
  void beep() override {}
  void tone(int hertz, int units) override {
    const auto t = synthesizeTone(hertz, units * kToneUnitMs, kRate);
    samples.insert(samples.end(), t.begin(), t.end());
  }
  std::vector<std::int16_t> samples;
};

// --- finding the tones in the samples ---

// A stretch of the sound whose half-cycles (between sign changes) all have nearly the
// same length: the steady middle of one tone.
struct SteadyRun {
  double firstCrossing;  // in samples
  double lastCrossing;
  int halfCycles;
  double hertz() const { return halfCycles / (2.0 * (lastCrossing - firstCrossing)) * kRate; }
};

std::vector<SteadyRun> steadyRuns(const std::vector<double>& x) {
  std::vector<double> crossings;
  for (std::size_t n = 1; n < x.size(); ++n)
    if ((x[n - 1] < 0) != (x[n] < 0))
      crossings.push_back(static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]));
  std::vector<SteadyRun> runs;
  SteadyRun run{};
  auto close = [&] {
    if (run.halfCycles >= 4) runs.push_back(run);
  };
  for (std::size_t j = 1; j < crossings.size(); ++j) {
    const double length = crossings[j] - crossings[j - 1];
    const double mean =
        run.halfCycles > 0 ? (run.lastCrossing - run.firstCrossing) / run.halfCycles : 0.0;
    if (run.halfCycles > 0 && std::abs(length - mean) <= 0.03 * mean) {
      run.lastCrossing = crossings[j];
      ++run.halfCycles;
    } else {
      close();
      run = SteadyRun{crossings[j - 1], crossings[j], 1};
    }
  }
  close();
  return runs;
}

// The fade the synthesizer documents: a raised cosine over the samples nearest an edge.
double fadeGain(long fromEdge) {
  const long fade = static_cast<long>(std::lround(kFadeMs * kRate / 1000.0));
  if (fromEdge >= fade) return 1.0;
  return 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(fromEdge) /
                               static_cast<double>(fade)));
}

// Squared error of the best sinusoid at `hertz`, shaped by the fade that ends (before) or
// begins (after) at sample `edge`, over the samples [from, to).
double fitError(const std::vector<double>& x, long from, long to, long edge, bool before,
                double hertz) {
  const double w = 2.0 * std::numbers::pi * hertz / kRate;
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
  for (long n = from; n < to; ++n) {
    const double g = fadeGain(before ? edge - 1 - n : n - edge);
    const double s = g * std::sin(w * static_cast<double>(n));
    const double c = g * std::cos(w * static_cast<double>(n));
    const double v = x[static_cast<std::size_t>(n)];
    ss += s * s, sc += s * c, cc += c * c, xs += v * s, xc += v * c, xx += v * v;
  }
  const double det = ss * cc - sc * sc;
  if (det <= 0) return xx;
  const double a = (xs * cc - xc * sc) / det;
  const double b = (xc * ss - xs * sc) / det;
  return xx - (a * xs + b * xc);
}

// The sample at which one tone ends and the next begins, near the end of the steady
// middle of the one and the start of the other's (each may have taken in the half-cycle
// that straddles the change): where a faded sinusoid of each frequency on its own side
// fits best.
long boundaryBetween(const std::vector<double>& x, const SteadyRun& left, const SteadyRun& right) {
  const long window = static_cast<long>(3.0 * kRate / 1000.0);
  const double leftPeriod = kRate / left.hertz(), rightPeriod = kRate / right.hertz();
  const long lo = std::max(window, static_cast<long>(left.lastCrossing - leftPeriod));
  const long hi = std::min(static_cast<long>(x.size()) - window,
                           static_cast<long>(right.firstCrossing + rightPeriod) + 1);
  long best = lo;
  double bestError = std::numeric_limits<double>::infinity();
  for (long b = lo; b <= hi; ++b) {
    const double e = fitError(x, b - window, b, b, true, left.hertz()) +
                     fitError(x, b, b + window, b, false, right.hertz());
    if (e < bestError) bestError = e, best = b;
  }
  return best;
}

TEST(SpeakerCallTest, TheCallIsFiftyToneUnitsSweepingUpFromOneHundredHertz) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  RenderingSpeaker speaker;
  soundCall(speaker);
  const std::string path = dir.path + "/call.wav";
  writePcmWav(path, speaker.samples, kRate);

  const Wav wav = readWav(path);
  ASSERT_EQ(wav.samples, speaker.samples);
  const std::vector<double> x(wav.samples.begin(), wav.samples.end());

  std::vector<int> expected;
  for (int sweep = 0; sweep < 5; ++sweep)
    for (int hertz = 100; hertz <= 1000; hertz += 100) expected.push_back(hertz);

  const std::vector<SteadyRun> runs = steadyRuns(x);
  ASSERT_EQ(runs.size(), expected.size());
  std::vector<long> edges{0};
  for (std::size_t k = 0; k + 1 < runs.size(); ++k)
    edges.push_back(boundaryBetween(x, runs[k], runs[k + 1]));
  edges.push_back(static_cast<long>(x.size()));

  for (std::size_t k = 0; k < runs.size(); ++k) {
    EXPECT_NEAR(runs[k].hertz(), expected[k], 0.02 * expected[k]) << "tone " << k;
    const double ms = 1000.0 * static_cast<double>(edges[k + 1] - edges[k]) / kRate;
    EXPECT_NEAR(ms, kToneUnitMs, 1.0) << "tone " << k << " (" << expected[k] << " Hz)";
    // Each tone begins and ends in silence, so the changes of frequency do not click.
    EXPECT_LE(std::abs(x[static_cast<std::size_t>(edges[k])]), 2.0) << "start of tone " << k;
    EXPECT_LE(std::abs(x[static_cast<std::size_t>(edges[k + 1] - 1)]), 2.0) << "end of tone " << k;
  }
  EXPECT_NEAR(1000.0 * static_cast<double>(x.size()) / kRate, 50 * kToneUnitMs, 1.0);

  // No step between samples is steeper than the 1000 Hz sine itself, fade included.
  const double peak = kToneLevel * 32767.0;
  double steepest = 0;
  for (std::size_t n = 1; n < x.size(); ++n)
    steepest = std::max(steepest, std::abs(x[n] - x[n - 1]));
  EXPECT_LE(steepest, 0.2 * peak);
  EXPECT_GE(steepest, 0.1 * peak);
}

TEST(SpeakerSynthTest, ToneLengthsRestsAndShortTones) {
  struct Case {
    int hertz;
    double ms;
    int rate;
    std::size_t samples;
    bool silent;
  };
  const Case cases[] = {
      {440, 10.0, 8000, 80, false},
      {100, kToneUnitMs, 44100, 2422, false},      // 2422.2 rounds down
      {800, 2 * kToneUnitMs, 44100, 4844, false},  // 4844.4
      {1000, 1.0, 44100, 44, false},               // shorter than the two fades together
      {1000, 0.02, 44100, 1, true},                // one sample is silence
      {0, 20.0, 44100, 882, true},                 // a rest
      {-5, 20.0, 44100, 882, true},
      {22050, 20.0, 44100, 882, true},  // at half the rate: cannot be carried
      {440, 0.0, 44100, 0, true},
      {440, -3.0, 44100, 0, true},
      {440, std::nan(""), 44100, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hertz) + " Hz, " + std::to_string(c.ms) + " ms at " +
                 std::to_string(c.rate));
    const auto s = synthesizeTone(c.hertz, c.ms, c.rate);
    ASSERT_EQ(s.size(), c.samples);
    EXPECT_EQ(toneSamples(c.ms, c.rate), c.samples);
    int loudest = 0;
    for (std::int16_t v : s) loudest = std::max(loudest, std::abs(int{v}));
    if (c.silent) {
      EXPECT_EQ(loudest, 0);
      continue;
    }
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 0);
    EXPECT_GT(loudest, 0);
    EXPECT_LE(loudest, std::lround(kToneLevel * 32767.0));
  }
}

TEST(SpeakerSynthTest, ABadSampleRateIsRefused) {
  for (int rate : {0, -44100}) {
    try {
      synthesizeTone(440, 10.0, rate);
      ADD_FAILURE() << "rate " << rate << " accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, code::kBadRequest);
      EXPECT_NE(f.detail.find(std::to_string(rate)), std::string::npos) << f.detail;
    }
  }
}

TEST(SpeakerWavTest, HeaderAndSamplesAreLittleEndianMonoPcm) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "/t.wav";
  const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 0x1234};
  writePcmWav(path, samples, 8000);

  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  const Wav w = readWav(path);
  EXPECT_EQ(w.riff, "RIFF");
  EXPECT_EQ(w.riffSize, 36u + 12u);
  EXPECT_EQ(w.wave, "WAVE");
  EXPECT_EQ(w.fmt, "fmt ");
  EXPECT_EQ(w.fmtSize, 16u);
  EXPECT_EQ(w.format, 1u);
  EXPECT_EQ(w.channels, 1u);
  EXPECT_EQ(w.rate, 8000u);
  EXPECT_EQ(w.byteRate, 16000u);
  EXPECT_EQ(w.blockAlign, 2u);
  EXPECT_EQ(w.bits, 16u);
  EXPECT_EQ(w.data, "data");
  EXPECT_EQ(w.dataSize, 12u);
  EXPECT_EQ(bytes.substr(44), std::string("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80\x34\x12", 12));
  EXPECT_EQ(w.samples, samples);

  // Writing again replaces the file.
  writePcmWav(path, {}, 8000);
  EXPECT_EQ(readFile(path).size(), 44u);
  EXPECT_EQ(readWav(path).dataSize, 0u);
}

TEST(SpeakerWavTest, AFileThatCannotBeWrittenNamesItsPath) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "/missing/t.wav";
  try {
    writePcmWav(path, {1, 2, 3}, 8000);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, code::kFileNotFound);
    EXPECT_NE(f.detail.find(path), std::string::npos) << f.detail;
  }
}

// --- the devices ---

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) == 0) ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  std::string drain() const {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  int fds[2] = {-1, -1};
};

// The events written to the device so far.
std::vector<input_event> readEvents(int fd) {
  std::vector<input_event> events;
  input_event e{};
  while (::read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) events.push_back(e);
  return events;
}

// Waits up to `ms` for the next event; its arrival time is put in *at.
bool nextEvent(int fd, input_event* e, double* at, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  *at = monotonicMs();
  return ::read(fd, e, sizeof *e) == static_cast<ssize_t>(sizeof *e);
}

TEST(SpeakerChooserTest, WithoutSpeakerDeviceOrCardTheBellIsChosen) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Pipe bell;
  std::string name = "unchanged";

  // An empty device folder, a missing one, and one holding things that are not a
  // speaker: a regular file, a character device that is no input device, a folder.
  auto speaker = openSpeaker(SpeakerProbe{dir.path, false, "default", bell.fds[1]}, &name);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(name, "terminal bell");
  speaker->beep();
  EXPECT_EQ(bell.drain(), "\a");

  name.clear();
  EXPECT_NE(openSpeaker(SpeakerProbe{dir.path + "/none", false, "default", bell.fds[1]}, &name),
            nullptr);
  EXPECT_EQ(name, "terminal bell");

  std::ofstream(dir.path + "/event0") << "not a device";
  fs::create_symlink("/dev/null", dir.path + "/event1");
  fs::create_directory(dir.path + "/event2");
  std::string found = "unchanged";
  EXPECT_EQ(openToneDevice(dir.path, &found), -1);
  EXPECT_EQ(found, "unchanged");
  name.clear();
  speaker = openSpeaker(SpeakerProbe{dir.path, false, "default", bell.fds[1]}, &name);
  EXPECT_EQ(name, "terminal bell");
  EXPECT_EQ(readFile(dir.path + "/event0"), "not a device");
}

TEST(SpeakerChooserTest, ACardThatDoesNotOpenFallsBackToTheBell) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Pipe bell;
  std::string name;
  auto speaker = openSpeaker(SpeakerProbe{dir.path, true, "no_such_card_here", bell.fds[1]}, &name);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(name, "terminal bell");
}

TEST(SpeakerBellTest, ACallRingsOnceAndKeepsItsTime) {
  Pipe bell;
  BellSpeaker speaker(bell.fds[1]);
  constexpr int kUnits = 3;
  const double begin = monotonicMs();
  for (int hertz : {100, 200, 300, 400}) speaker.tone(hertz, kUnits);
  const double held = monotonicMs() - begin;
  EXPECT_EQ(bell.drain(), "\a");
  // The station waits for the three tones before the last, not for the last.
  EXPECT_GE(held, 3 * kUnits * kToneUnitMs - 0.5);
  EXPECT_LT(held, 4 * kUnits * kToneUnitMs);

  speaker.tone(500, 0);  // no units: nothing, at once
  EXPECT_EQ(bell.drain(), "");
  speaker.beep();
  EXPECT_EQ(bell.drain(), "\a");

  // Once the call is over, the next call rings again.
  ::usleep(static_cast<useconds_t>(kUnits * kToneUnitMs * 1000.0) + 20000);
  speaker.tone(100, 1);
  EXPECT_EQ(bell.drain(), "\a");
}

TEST(SpeakerPcTest, TonesFollowOneAnotherAndTheLastIsStoppedOnTime) {
  Pipe device;
  Pipe bell;
  constexpr int kUnits = 5;
  const double unitMs = kUnits * kToneUnitMs;
  double begin = 0, returned = 0;
  {
    PcSpeaker speaker(device.fds[1], bell.fds[1]);
    device.fds[1] = -1;  // the speaker owns it now
    begin = monotonicMs();
    for (int hertz : {100, 200, 300}) speaker.tone(hertz, kUnits);
    returned = monotonicMs();

    // The last tone still sounds when the station goes on.
    std::vector<input_event> events = readEvents(device.fds[0]);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value, 300);
    std::vector<int> tones;
    for (const input_event& e : events) {
      EXPECT_EQ(e.type, EV_SND);
      EXPECT_EQ(e.code, SND_TONE);
      if (e.value != 0) tones.push_back(e.value);
    }
    EXPECT_EQ(tones, (std::vector<int>{100, 200, 300}));
    EXPECT_GE(returned - begin, 2 * unitMs - 0.5);

    input_event stop{};
    double stoppedAt = 0;
    ASSERT_TRUE(nextEvent(device.fds[0], &stop, &stoppedAt, 5000));
    EXPECT_EQ(stop.type, EV_SND);
    EXPECT_EQ(stop.code, SND_TONE);
    EXPECT_EQ(stop.value, 0);
    EXPECT_GE(stoppedAt - begin, 3 * unitMs);

    // The beep sounds at once and stops by itself.
    const double beepAt = monotonicMs();
    speaker.beep();
    events = readEvents(device.fds[0]);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, kBeepHertz);
    ASSERT_TRUE(nextEvent(device.fds[0], &stop, &stoppedAt, 5000));
    EXPECT_EQ(stop.value, 0);
    EXPECT_GE(stoppedAt - beepAt, kBeepUnits * kToneUnitMs);
  }
  // Closing the speaker leaves it silent and closes the device.
  const std::vector<input_event> last = readEvents(device.fds[0]);
  for (const input_event& e : last) EXPECT_EQ(e.value, 0);
  char byte;
  EXPECT_EQ(::read(device.fds[0], &byte, 1), 0);
  EXPECT_EQ(bell.drain(), "");
}

TEST(SpeakerPcTest, ADeviceThatFailsGivesWayToTheBell) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << std::strerror(errno);
  Pipe bell;
  PcSpeaker speaker(full, bell.fds[1]);
  speaker.tone(100, 1);
  speaker.tone(200, 1);
  EXPECT_EQ(bell.drain(), "\a");
  speaker.beep();
  EXPECT_EQ(bell.drain(), "\a");
}

TEST(SpeakerCardTest, TheCardPlaysExactlyTheSynthesizedCall) {
  if (!soundCardBuilt()) GTEST_SKIP() << "built without libasound";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string raw = dir.path + "/card.raw";
  Pipe bell;
  std::string name;
  // ALSA's file device stands in for a card: it keeps what is played in a file.
  const std::string device = "file:FILE=" + raw + ",FORMAT=raw";
  {
    auto speaker = openSpeaker(SpeakerProbe{dir.path, true, device, bell.fds[1]}, &name);
    ASSERT_NE(speaker, nullptr);
    ASSERT_EQ(name, "sound card (ALSA " + device + ")");
    soundCall(*speaker);
  }
  RenderingSpeaker expected;
  soundCall(expected);
  const std::string bytes = readFile(raw);
  ASSERT_EQ(bytes.size(), 2 * expected.samples.size());
  std::vector<std::int16_t> played(expected.samples.size());
  std::memcpy(played.data(), bytes.data(), bytes.size());
  EXPECT_EQ(played, expected.samples);
  EXPECT_EQ(bell.drain(), "");
}

}  // namespace
}  // namespace vok
