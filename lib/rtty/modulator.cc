// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/modulator.h"

#include <cmath>
#include <numbers>

namespace vok::rtty {

Modulator::Modulator(const ModemOptions& options, double preamble)
    : options_(options), preamble_(preamble) {}

void Modulator::startCharacter(std::uint8_t code) {
  const double bit = options_.samplesPerBit();
  bitCount_ = 7;
  bits_[0] = 0;
  for (int i = 0; i < 5; ++i) bits_[i + 1] = (code >> i) & 1;
  bits_[6] = 1;
  // Ends stay fractional and are rounded only when compared in generate(). At 8000 Hz and 45.45
  // baud a bit is about 176.02 samples, and 1.5 stop bits end the character near 1320.13.
  for (int i = 0; i < 6; ++i) bitEnds_[i] = elementStart_ + (i + 1) * bit;
  bitEnds_[6] = elementStart_ + (6 + options_.stopBits) * bit;
  bit_ = 0;
  busy_ = true;
}

void Modulator::startNext() {
  // Key-ups and key-downs may start no element, so the loop goes on until one is in progress or
  // the queue is empty with the carrier off.
  while (!busy_) {
    if (queue_.empty()) {
      if (!keyed_) return;
      startCharacter(kLtrs);  // idle
      return;
    }
    const int item = queue_.front();
    queue_.pop_front();
    if (item == kKeyDown) {
      keyed_ = false;
    } else if (item == kKeyUp) {
      if (!keyed_) {
        keyed_ = true;
        // The preamble: mark for its length, then a LTRS.
        bitCount_ = 1;
        bits_[0] = 1;
        bitEnds_[0] = elementStart_ + std::round(preamble_ * options_.sampleRate);
        bit_ = 0;
        // With no preamble nothing is in progress, and the loop takes the LTRS at once.
        busy_ = bitEnds_[0] > elementStart_;
        // In front, so it precedes the waiting codes; counted because taking it counts one down.
        queue_.push_front(kLtrs);
        ++queuedCodes_;
      }
    } else {
      --queuedCodes_;
      if (!keyed_) keyed_ = true;
      startCharacter(static_cast<std::uint8_t>(item));
    }
  }
}

void Modulator::generate(float* out, std::size_t n) {
  const double twoPi = 2 * std::numbers::pi;
  for (std::size_t i = 0; i < n; ++i, ++sample_) {
    const double now = static_cast<double>(sample_);
    if (!busy_) {
      elementStart_ = now;
      startNext();
    }
    while (busy_ && now >= std::round(bitEnds_[bit_])) {
      if (++bit_ == bitCount_) {
        busy_ = false;
        // The exact end, not the current sample, so fractions carry into the next character.
        elementStart_ = bitEnds_[bitCount_ - 1];
        startNext();
      }
    }
    if (!busy_) {
      out[i] = 0;
      continue;
    }
    const double tone = bits_[bit_] ? options_.markTone() : options_.spaceTone();
    out[i] = static_cast<float>(options_.level * std::sin(phase_));
    // Carried across bit edges without a reset, which keeps the tone continuous.
    phase_ = std::fmod(phase_ + twoPi * tone / options_.sampleRate, twoPi);
  }
}

}  // namespace vok::rtty
