// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
constexpr int kPhases = 256;
constexpr double kPassHz = 3700, kStopHz = 4300;
constexpr double kPi = std::numbers::pi;
}  // namespace

Resampler::Resampler(int inRate, int outRate)
    : inRate_(inRate), outRate_(outRate), step_(static_cast<double>(inRate) / outRate) {
  const double lower = std::min(inRate, outRate);
  const double pass = std::min(kPassHz, 0.45 * lower);
  const double stop = std::min(kStopHz, 0.5 * lower);
  // A Blackman window's transition is about 5.5 / length of the rate.
  taps_ = static_cast<std::size_t>(std::ceil(5.5 * inRate / (stop - pass))) | 1;
  const double cutoff = (pass + stop) / 2 / inRate;  // of the input rate
  table_.resize(static_cast<std::size_t>(kPhases + 1) * taps_);
  const double half = static_cast<double>(taps_ - 1) / 2;
  for (int p = 0; p <= kPhases; ++p) {
    // Phase p: the output's time lies p / kPhases of a sample after the tap's centre.
    double sum = 0;
    std::vector<double> h(taps_);
    for (std::size_t k = 0; k < taps_; ++k) {
      const double t = static_cast<double>(k) - half + static_cast<double>(p) / kPhases;
      const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
      const double x = (t + half) / (2 * half + 1);  // 0..1 over the window
      const double w =
          x <= 0 || x >= 1 ? 0 : 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
      h[k] = sinc * w;
      sum += h[k];
    }
    for (std::size_t k = 0; k < taps_; ++k) {
      table_[static_cast<std::size_t>(p) * taps_ + k] = static_cast<float>(h[k] / sum);
    }
  }
  history_.assign(2 * taps_, 0.0f);
}

void Resampler::process(const float* in, std::size_t n, std::vector<float>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    history_[at_] = history_[at_ + taps_] = in[i];
    at_ = (at_ + 1) % taps_;
    ++heard_;
    // Every output whose filter the samples heard now cover: one at time t (in input
    // samples) is centred half the filter before the newest, d of a sample later.
    const double half = static_cast<double>(taps_ - 1) / 2;
    const double newest = static_cast<double>(heard_ - 1);
    while (next_ + half <= newest) {
      // In [0, 1) but for rounding, which can take it a hair below 0: a phase before
      // the table's first would read outside it.
      const double d = std::clamp(newest - half - next_, 0.0, 1.0);
      const double phase = d * kPhases;
      const auto p = static_cast<std::size_t>(std::min<double>(kPhases - 1, std::floor(phase)));
      const double between = phase - static_cast<double>(p);
      const float* a = &table_[p * taps_];
      const float* b = &table_[(p + 1) * taps_];
      const float* x = &history_[at_];  // oldest first
      double sum = 0;
      for (std::size_t k = 0; k < taps_; ++k) {
        sum += x[k] * ((1 - between) * a[k] + between * b[k]);
      }
      out.push_back(static_cast<float>(sum));
      next_ += step_;
    }
  }
}

}  // namespace vok::rtty
