// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/demodulator.h"

#include <algorithm>
#include <cmath>

#include "rtty/ita2.h"

namespace vok::rtty {

namespace {
// Bit times the history holds: a character's readings and the framer's held first
// characters of a carrier, read again when a run confirms them, up to three
// characters before it.
constexpr double kHistoryBits = 36;
}  // namespace

Demodulator::Demodulator(const ModemOptions& options, double squelch)
    : baud_(options.baud),
      filters_(options),
      decision_(options),
      squelch_(options, squelch, filters_.length()),
      history_(static_cast<std::size_t>(std::ceil(kHistoryBits * options.samplesPerBit()))),
      timing_(options),
      framer_(options, squelch) {}

void Demodulator::forget(std::uint64_t from) {
  decision_.reset();
  squelch_.close();
  framer_.carrierLost();
  timing_.restart(from);
}

void Demodulator::retune(double offsetHz) {
  // A new caller, not the drift of the one heard: what the filters hold is of the old
  // tuning, so the levels are learnt afresh and nothing is framed until the carrier
  // detector has heard the signal as now tuned.
  if (std::abs(offsetHz - offset_) > baud_ / 4) forget(sample_ + filters_.length());
  offset_ = offsetHz;
  filters_.retune(offsetHz);
}

void Demodulator::reset() { forget(sample_ + 1); }

void Demodulator::feed(const float* samples, std::size_t n, std::vector<std::uint8_t>& codes) {
  for (std::size_t i = 0; i < n; ++i, ++sample_) {
    const ToneLevels levels = filters_.push(samples[i]);
    const bool carrierBefore = squelch_.open();
    const ToneDecision::Reading reading =
        decision_.decide(levels.mark, levels.space, squelch_.noise());
    history_.record(sample_,
                    {levels.mark, levels.space, reading.decision, reading.weight, carrierBefore});
    if (!squelch_.hear(sample_, levels)) continue;
    if (!squelch_.open()) {
      framer_.carrierLost();
      timing_.carrierLost();
    }
    while (const auto timing = timing_.next(sample_, history_)) {
      const auto c = framer_.frame(timing->first, timing->onTime, history_, squelch_.noise());
      if (c) {
        // The carrier's doubtful first characters that this one follows in a run.
        const std::vector<Framer::Character> held = framer_.takeHeld();
        const Framer::Character& first = held.empty() ? *c : held.front();
        // A carrier begins in the letters case, as every sender begins one: a LTRS lost
        // in the noise as it comes up does not leave its text in the last one's case.
        if (first.first && first.code != kFigs) codes.push_back(kLtrs);
        for (const Framer::Character& h : held) codes.push_back(h.code);
        codes.push_back(c->code);
        timing_.framed(*timing);
      } else {
        timing_.missed();
      }
    }
  }
}

}  // namespace vok::rtty
