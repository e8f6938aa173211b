// SPDX-License-Identifier: GPL-3.0-or-later
// The decision on clean keying at the tones' levels: about +1 on mark and -1 on space
// whatever the balance of the tones, the weight of a reading, and a signal copied on
// either tone alone when the other fades out after the levels were learnt.
#include "rtty/tone_decision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vok::rtty {
namespace {

// Alternate bits of mark and space: the tone sent has its amplitude, the other its
// floor (the noise and leak in its filter).
struct Signal {
  double mark, space, floor, noise;
};

// The decision at the middle of each of `bits` bits, bit k mark when `pattern`(k).
template <typename Pattern>
std::vector<double> decide(ToneDecision& decision, const ModemOptions& o, const Signal& s, int bits,
                           Pattern pattern, std::vector<double>* weights = nullptr) {
  std::vector<double> middles;
  const auto samples = static_cast<int>(std::lround(o.samplesPerBit()));
  for (int k = 0; k < bits; ++k) {
    const bool mark = pattern(k);
    for (int i = 0; i < samples; ++i) {
      const ToneDecision::Reading r =
          decision.decide(mark ? s.mark : s.floor, mark ? s.floor : s.space, s.noise);
      if (i == samples / 2) {
        middles.push_back(r.decision);
        if (weights) weights->push_back(r.weight);
      }
    }
  }
  return middles;
}

bool alternate(int k) { return k % 2 == 0; }

TEST(ToneDecision, ReadsMarkAndSpaceAtOneScaleWhateverTheBalance) {
  const ModemOptions o;
  const struct Case {
    const char* name;
    Signal signal;
    double low, high;  // of the decision's size
  } cases[] = {
      {"equal tones, 30 dB", {0.5, 0.5, 0.01, 2.5e-4}, 0.9, 1.1},
      {"space 20 dB down, 30 dB: weighed", {0.5, 0.05, 0.01, 2.5e-4}, 0.9, 1.1},
      {"mark 20 dB down, 30 dB: weighed", {0.05, 0.5, 0.01, 2.5e-4}, 0.9, 1.1},
      // Half way from mark less space to the weighing: the stronger tone reads larger.
      {"mark 10 dB down, 30 dB: between", {0.16, 0.5, 0.01, 2.5e-4}, 0.4, 1.6},
      {"equal tones, 10 dB: mark less space", {0.5, 0.5, 0.1, 0.025}, 0.85, 1.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneDecision decision(o);
    std::vector<double> weights;
    const std::vector<double> d = decide(decision, o, c.signal, 40, alternate, &weights);
    for (int k = 20; k < 40; ++k) {
      EXPECT_EQ(d[k] > 0, alternate(k)) << "bit " << k;
      EXPECT_GE(std::abs(d[k]), c.low) << "bit " << k;
      EXPECT_LE(std::abs(d[k]), c.high) << "bit " << k;
    }
    // The weight: the tones' mean height squared over the noise.
    const double mh = c.signal.mark - c.signal.floor, sh = c.signal.space - c.signal.floor;
    EXPECT_NEAR(weights.back() / ((mh * mh + sh * sh) / 2 / c.signal.noise), 1.0, 0.15);
  }
}

TEST(ToneDecision, CopiesOnEitherToneAloneWhenTheOtherFadesOut) {
  // Both tones learnt, then one sinks to its floor and stays there: once the levels
  // have followed the fade (a few bits), a fixed pattern of bits (runs of each up to
  // five long) reads right at every bit.
  const ModemOptions o;
  const auto pattern = [](int k) { return (k * 7 / 3 + k / 5) % 3 != 0; };
  for (const bool markFades : {true, false}) {
    SCOPED_TRACE(markFades ? "mark fades out" : "space fades out");
    ToneDecision decision(o);
    decide(decision, o, {0.5, 0.5, 0.01, 2.5e-4}, 20, alternate);
    Signal faded{0.5, 0.5, 0.01, 2.5e-4};
    (markFades ? faded.mark : faded.space) = 0.01;
    const std::vector<double> d = decide(decision, o, faded, 60, pattern);
    for (int k = 8; k < 60; ++k) {
      EXPECT_EQ(d[k] >= 0, pattern(k)) << "bit " << k << " reads " << d[k];
      EXPECT_GT(std::abs(d[k]), 0.5) << "bit " << k;
    }
  }
}

}  // namespace
}  // namespace vok::rtty
