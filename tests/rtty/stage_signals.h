// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic inputs for the receiver's stages: steady tones for the spectrum and the
// filters, the bit history that clean keying leaves, for the timing and the framer, and
// the edits between a text sent and the text heard.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "rtty/bit_history.h"
#include "rtty/modem_options.h"

namespace vok::rtty::synthetic {

struct Tone {
  double hz;
  double amplitude;  // peak
};

// n samples of the sum of `tones`, plus white noise of standard deviation `sigma`.
inline std::vector<float> toneSamples(int rate, const std::vector<Tone>& tones, std::size_t n,
                                      double sigma = 0, std::uint64_t seed = 1) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal(0.0, sigma > 0 ? sigma : 1.0);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double x = sigma > 0 ? normal(random) : 0.0;
    for (const Tone& t : tones) {
      x += t.amplitude * std::sin(2 * std::numbers::pi * t.hz * static_cast<double>(i) / rate);
    }
    out[i] = static_cast<float>(x);
  }
  return out;
}

// The keying of characters, sample by sample: +1 mark, -1 space, 0 no carrier (and
// between, a tone at a fraction of its amplitude).
class Keying {
 public:
  explicit Keying(const ModemOptions& o) : bit_(o.samplesPerBit()) {}
  // Mark (or nothing) for `bits` bit times.
  Keying& idle(double bits, double level = 1) {
    put(bits, level);
    return *this;
  }
  // One character: its start bit, five data bits (the code's lowest first), and
  // `stopBits` of mark; startLevel and stopLevel change what those two are sent as.
  Keying& character(std::uint8_t code, double stopBits, double startLevel = -1,
                    double stopLevel = 1) {
    put(1, startLevel);
    for (int i = 0; i < 5; ++i) put(1, (code >> i) & 1 ? 1 : -1);
    put(stopBits, stopLevel);
    return *this;
  }
  // The exact sample time of the next element's start.
  double now() const { return end_; }
  const std::vector<double>& levels() const { return levels_; }

 private:
  void put(double bits, double level) {
    end_ += bits * bit_;
    while (static_cast<double>(levels_.size()) < std::round(end_)) levels_.push_back(level);
  }
  double bit_;
  double end_ = 0;
  std::vector<double> levels_;
};

// The audio of `levels` (Keying's): phase-continuous mark and space tones at peak
// `amplitude`, silence where the level is 0.
inline std::vector<float> keyedAudio(const ModemOptions& o, const std::vector<double>& levels,
                                     double amplitude) {
  std::vector<float> out(levels.size());
  double phase = 0;
  for (std::size_t t = 0; t < levels.size(); ++t) {
    const double hz = levels[t] > 0 ? o.markTone() : o.spaceTone();
    phase = std::fmod(phase + 2 * std::numbers::pi * hz / o.sampleRate, 2 * std::numbers::pi);
    out[t] = static_cast<float>(std::abs(levels[t]) * amplitude * std::sin(phase));
  }
  return out;
}

// The history that clean keying leaves through one-bit correlators: at each sample the
// tones' amplitudes are the shares of the last bit time sent on each (`amplitude` a
// full bit), the decision their difference, every reading weighed 1, the carrier open
// from sample `carrierFrom` to before `carrierTo`.
inline BitHistory historyOf(const ModemOptions& o, const std::vector<double>& levels,
                            double amplitude = 1, std::size_t carrierFrom = 0,
                            std::size_t carrierTo = SIZE_MAX) {
  const auto window = static_cast<std::size_t>(std::lround(o.samplesPerBit()));
  BitHistory history(levels.size() + 1);
  double marks = 0, spaces = 0;
  for (std::size_t t = 0; t < levels.size(); ++t) {
    marks += std::max(0.0, levels[t]);
    spaces += std::max(0.0, -levels[t]);
    if (t >= window) {
      marks -= std::max(0.0, levels[t - window]);
      spaces -= std::max(0.0, -levels[t - window]);
    }
    const double m = amplitude * marks / static_cast<double>(window);
    const double s = amplitude * spaces / static_cast<double>(window);
    history.record(
        t, {m, s, (m - s) / std::max(amplitude, 1e-12), 1.0, t >= carrierFrom && t < carrierTo});
  }
  return history;
}

// Character edits from `a` to `b` (Levenshtein).
inline std::size_t edits(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace vok::rtty::synthetic
