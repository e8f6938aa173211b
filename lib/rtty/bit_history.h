// SPDX-License-Identifier: GPL-3.0-or-later
// The demodulator's memory of the last few characters, sample by sample: the two tones'
// amplitudes, the decision and its weight, and whether the carrier was open. The start
// and timing and the framer read a character from it once its stop bit has been heard.
//
// A sample is kept until `size` samples later; reading one older than that gives a
// newer one's values (the callers keep within it). Nothing here fails.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vok::rtty {

class BitHistory {
 public:
  explicit BitHistory(std::size_t size) : entries_(size) {}

  struct Entry {
    double mark = 0, space = 0;  // the tones' amplitudes
    double decision = 0;         // > 0 mark
    double weight = 0;           // what the decision is worth
    bool carrier = false;        // the carrier was open
  };
  void record(std::uint64_t sample, const Entry& entry) {
    entries_[sample % entries_.size()] = entry;
  }

  const Entry& at(std::uint64_t sample) const { return entries_[sample % entries_.size()]; }
  // The entry nearest exact sample time `at`.
  const Entry& near(double at) const {
    return this->at(static_cast<std::uint64_t>(std::llround(at)));
  }
  double decisionAt(double at) const { return near(at).decision; }
  // How decided the seven readings of a character timed at `first` are (`bit` samples a
  // bit), each counted by the signal's strength over the noise where it was taken: the
  // decision is scaled to the tones' own levels, so in a fade it swings as far on the
  // noise as on a strong signal, and must not outvote the readings where the signal
  // stands well out.
  double decidedness(double first, double bit) const {
    double sum = 0;
    for (int k = 0; k < 7; ++k) {
      const Entry& e = near(first + k * bit);
      sum += std::abs(e.decision) * e.weight;
    }
    return sum;
  }
  // The mean decision over the samples within `half` of exact sample time `at`.
  double decisionOver(double at, double half) const {
    const auto from = static_cast<std::uint64_t>(std::llround(at - half));
    const auto to = static_cast<std::uint64_t>(std::llround(at + half));
    double sum = 0;
    for (std::uint64_t t = from; t <= to; ++t) sum += this->at(t).decision;
    return sum / static_cast<double>(to - from + 1);
  }
  bool markAt(std::uint64_t sample) const { return at(sample).decision >= 0; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vok::rtty
