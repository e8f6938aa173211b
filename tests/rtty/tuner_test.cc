// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner as a chain: a caller off frequency locked on to from the time before its
// first start bit, let go after its carrier, and searched for only within the capture
// range as the passband leaves it.
#include "rtty/tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"

namespace vok::rtty {
namespace {

TEST(Tuner, LocksOnACallerFromBeforeItsFirstStartBitAndLetsGoAfterIt) {
  const struct Case {
    const char* name;
    double mark, captureHz, callerOffset;
    std::optional<double> locked;  // the offset locked on to, if any
  } cases[] = {
      {"120 Hz up", 2125, 200, 120, 120},
      {"150 Hz down", 2125, 200, -150, -150},
      {"on the tones", 2125, 200, 0, 0},
      {"no search", 2125, 0, 120, std::nullopt},
      {"near the passband's foot, within the narrowed range", 500, 200, 50, 50},
      {"near the passband's foot, beyond it", 500, 200, 120, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemOptions o;
    o.mark = c.mark;
    o.captureHz = c.captureHz;
    ModemOptions caller = o;
    caller.mark += c.callerOffset;
    // A second of noise, the caller (0.2 s of mark, then its text), two seconds of noise.
    std::vector<float> audio(static_cast<std::size_t>(o.sampleRate), 0.0f);
    const std::size_t keyUp = audio.size();
    Modulator modulator(caller);
    modulator.keyUp();
    for (std::uint8_t code : Ita2Encoder().encode("CQ CQ DE N0CALL K")) modulator.send(code);
    modulator.keyDown();
    std::vector<float> block(160);
    while (!modulator.idle()) {
      modulator.generate(block.data(), block.size());
      audio.insert(audio.end(), block.begin(), block.end());
    }
    const std::size_t keyDown = audio.size();
    audio.resize(audio.size() + 2 * static_cast<std::size_t>(o.sampleRate), 0.0f);
    Noise(o.sampleRate, o.level, 10.0, 3).add(audio.data(), audio.size());

    Tuner tuner(o);
    std::vector<Tuner::Change> changes;
    for (std::size_t at = 0; at < audio.size(); at += 160) {
      tuner.feed(audio.data() + at, 160);
      for (const Tuner::Change& change : tuner.takeChanges()) changes.push_back(change);
    }
    if (!c.locked) {
      EXPECT_TRUE(changes.empty())
          << changes.size() << " changes, the first to " << changes.front().offsetHz;
      continue;
    }
    ASSERT_GE(changes.size(), 2u);
    const Tuner::Change& lock = changes.front();
    EXPECT_TRUE(lock.locked);
    EXPECT_NEAR(lock.offsetHz, *c.locked, 4.0);  // a tenth of the correlators' width
    // It holds from within the caller's preamble, before the first start bit.
    const auto firstStart = keyUp + static_cast<std::size_t>(0.2 * o.sampleRate);
    EXPECT_GE(lock.at, keyUp - tuner.latency());
    EXPECT_LT(lock.at, firstStart);
    // What it follows meanwhile stays within a quarter of the baud rate, where the
    // demodulator takes a retune for drift, not for a new caller; the last change lets
    // go, within 0.6 s of the end and a spectrum's latency.
    for (std::size_t i = 1; i + 1 < changes.size(); ++i) {
      EXPECT_TRUE(changes[i].locked);
      EXPECT_NEAR(changes[i].offsetHz, *c.locked, o.baud / 4);
    }
    const Tuner::Change& release = changes.back();
    EXPECT_FALSE(release.locked);
    EXPECT_EQ(release.offsetHz, 0);
    EXPECT_GT(release.at + tuner.latency(), keyDown);
    EXPECT_LT(release.at, keyDown + static_cast<std::size_t>(o.sampleRate));
    EXPECT_FALSE(tuner.locked());
  }
}

TEST(Tuner, LeavesAFalseLockForTheCallersPair) {
  // A steady tone a shift below the caller's mark as the caller comes up: its idle mark
  // and that tone look like a pair 170 Hz down, and the tuner locks on to them. Once the
  // tone is gone (here it stops; the receiver's canceller takes one out), the caller's
  // own pair stands out for a second and the tuner goes over to it.
  const ModemOptions o;
  std::vector<float> audio(8000, 0.0f);
  Modulator modulator(o, 1.0);  // a second of idle mark first
  modulator.keyUp();
  for (std::uint8_t code : Ita2Encoder().encode("CQ CQ DE N0CALL THE QUICK BROWN FOX K")) {
    modulator.send(code);
  }
  modulator.keyDown();
  std::vector<float> block(160);
  while (!modulator.idle()) {
    modulator.generate(block.data(), block.size());
    audio.insert(audio.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < 16000; ++i) {
    audio[i] += static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * 1955 * static_cast<double>(i) / 8000));
  }
  Noise(o.sampleRate, o.level, 20.0, 8).add(audio.data(), audio.size());
  Tuner tuner(o);
  std::vector<Tuner::Change> changes;
  for (std::size_t at = 0; at + 160 <= audio.size(); at += 160) {
    tuner.feed(audio.data() + at, 160);
    for (const Tuner::Change& c : tuner.takeChanges()) changes.push_back(c);
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_NEAR(changes.front().offsetHz, -170, 4) << "the false lock this test is about";
  ASSERT_TRUE(tuner.locked());
  EXPECT_NEAR(tuner.offset(), 0, 4);
}

}  // namespace
}  // namespace vok::rtty
