// SPDX-License-Identifier: GPL-3.0-or-later
// The HF channel simulator against its definition, measured from its output: the
// Doppler spread of each path (a steady tone through it), the second path's delay (the
// cross-correlation of noise in and out) and the mean power it keeps.
#include "rtty/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace vok::rtty {
namespace {

constexpr int kRate = 8000;
constexpr double kPi = std::numbers::pi;

ChannelOptions profile(const char* name) {
  const auto p = channelProfile(name);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(ChannelOptions{});
}

TEST(Channel, DopplerSpreadOfEachProfileIsAsDefined) {
  struct Case {
    const char* name;
    double spreadHz;
    double seconds;
  };
  for (const Case c : {Case{"moderate", 0.5, 300}, Case{"poor", 1, 150}, Case{"flutter", 10, 30}}) {
    SCOPED_TRACE(c.name);
    Channel channel(profile(c.name), kRate, 0.5, ModemOptions{}, 7);
    // A steady 1500 Hz tone; the output brought to baseband and averaged over 5 ms
    // blocks is the channel's gain G(t) at that frequency (both paths).
    const double tone = 1500;
    const int block = kRate / 200;
    const auto total = static_cast<std::size_t>(c.seconds * kRate);
    std::vector<float> audio(total);
    for (std::size_t i = 0; i < total; ++i) {
      audio[i] =
          static_cast<float>(0.5 * std::cos(2 * kPi * tone * static_cast<double>(i) / kRate));
    }
    channel.process(audio.data(), audio.size());
    std::vector<std::complex<double>> gains;
    for (std::size_t at = 0; at + block <= total; at += block) {
      std::complex<double> sum{0, 0};
      for (int k = 0; k < block; ++k) {
        const double t = static_cast<double>(at + k) / kRate;
        sum += static_cast<double>(audio[at + k]) * std::polar(2 / 0.5, -2 * kPi * tone * t);
      }
      gains.push_back(sum / static_cast<double>(block));
    }
    // For a Gaussian Doppler spectrum of deviation s: E|G'|^2 = (2 pi s)^2 E|G|^2, and
    // the spread is 2 s.
    double power = 0, slope = 0;
    const double dt = static_cast<double>(block) / kRate;
    for (std::size_t i = 1; i < gains.size(); ++i) {
      power += std::norm(gains[i]);
      slope += std::norm((gains[i] - gains[i - 1]) / dt);
    }
    const double spread = 2 * std::sqrt(slope / power) / (2 * kPi);
    EXPECT_NEAR(spread, c.spreadHz, 0.2 * c.spreadHz);
    // Both paths together keep the signal's mean power (the SNR refers to it).
    EXPECT_NEAR(power / static_cast<double>(gains.size() - 1), 1.0, 0.3);
  }
}

TEST(Channel, SecondPathArrivesItsDelayAfterTheFirst) {
  for (const char* name : {"good", "moderate", "poor"}) {
    SCOPED_TRACE(name);
    const ChannelOptions o = profile(name);
    Channel channel(o, kRate, 0.5, ModemOptions{}, 3);
    std::mt19937_64 random(11);
    std::normal_distribution<double> normal(0, 0.1);
    const std::size_t total = 40 * kRate;
    std::vector<float> in(total), out(total);
    for (auto& x : in) x = static_cast<float>(normal(random));
    out = in;
    channel.process(out.data(), out.size());
    // Over 20 ms blocks (the gains nearly still in each), the squared cross-correlation
    // of output and input at each lag, summed: a peak for each path.
    constexpr int kLags = 96;
    std::vector<double> energy(kLags, 0);
    const std::size_t block = kRate / 50;
    for (std::size_t at = kLags; at + block <= total; at += block) {
      for (int lag = 0; lag < kLags; ++lag) {
        double r = 0;
        for (std::size_t i = at; i < at + block; ++i) r += out[i] * in[i - lag];
        energy[lag] += r * r;
      }
    }
    int first = 0;
    for (int lag = 1; lag < kLags; ++lag) {
      if (energy[lag] > energy[first]) first = lag;
    }
    // The other path: the strongest lag at least 3 from the first (the neighbours of a
    // peak carry the Hilbert filter's skirt).
    int second = -1;
    for (int lag = 0; lag < kLags; ++lag) {
      if (std::abs(lag - first) >= 3 && (second < 0 || energy[lag] > energy[second])) second = lag;
    }
    const double expected = o.delayMs / 1000 * kRate;
    EXPECT_EQ(std::abs(second - first), static_cast<int>(std::lround(expected)));
    // Equal mean power on both paths.
    EXPECT_GT(energy[second] / energy[first], 0.5);
  }
}

}  // namespace
}  // namespace vok::rtty
