// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/receiver.h"

namespace vok::rtty {

namespace {
// The receiver's own rate: every stage works at it, whatever the sound card's.
ModemOptions atWorkingRate(ModemOptions o) {
  o.sampleRate = Receiver::kRate;
  return o;
}
}  // namespace

Receiver::Receiver(const ModemOptions& options)
    : options_(atWorkingRate(options)),
      decoder_(options.figures, options.unshiftOnSpace),
      canceller_(options_),
      delayedCanceller_(options_),
      demodulator_(options_),
      tuner_(options_),
      delay_(tuner_.latency(), 0.0f) {
  if (options.sampleRate != kRate) resampler_.emplace(options.sampleRate, kRate);
}

std::string Receiver::hear(const float* samples, std::size_t n, bool keyed) {
  keyed_ = keyed;
  if (keyed) {
    muted_ = true;
    return {};
  }
  if (muted_) {
    demodulator_.reset();
    decoder_.reset();
    tuner_.reset();
    canceller_.reset();
    delayedCanceller_.reset();
    tuner_.takeChanges();
    changes_.clear();
    demodulator_.retune(0);
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    muted_ = false;
  }
  if (resampler_) {
    cleaned_.clear();
    resampler_->process(samples, n, cleaned_);
  } else {
    cleaned_.assign(samples, samples + n);
  }
  n = cleaned_.size();
  heard_ = cleaned_;
  canceller_.process(cleaned_.data(), n);
  tuner_.feed(cleaned_.data(), n);
  for (const Tuner::Change& c : tuner_.takeChanges()) changes_.push_back(c);
  demodulator_.setNoise(tuner_.noisePower(std::round(options_.samplesPerBit())));
  delayedCanceller_.follow(canceller_.carriers());
  return delayAndDecode(heard_.data(), n);
}

std::string Receiver::delayAndDecode(const float* samples, std::size_t n) {
  // The demodulator hears the samples of delay_.size() ago.
  delayed_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    delayed_[i] = delay_[delayAt_];
    delay_[delayAt_] = samples[i];
    delayAt_ = (delayAt_ + 1) % delay_.size();
  }
  delayedCanceller_.process(delayed_.data(), n);
  codes_.clear();
  demodulate(delayed_.data(), n);
  std::string text;
  for (std::uint8_t code : codes_) {
    if (const auto c = decoder_.decode(code)) text += *c;
  }
  return text;
}

void Receiver::demodulate(const float* samples, std::size_t n) {
  // Sample numbers of the input: the demodulator's next is demodulated_ + delay.
  const std::uint64_t lag = delay_.size();
  std::size_t done = 0;
  while (done < n) {
    std::size_t upTo = n;
    if (!changes_.empty()) {
      const std::uint64_t at = changes_.front().at;
      const std::uint64_t here = demodulated_ + lag;
      if (at <= here) {
        demodulator_.retune(changes_.front().offsetHz);
        changes_.pop_front();
        continue;
      }
      upTo = std::min<std::uint64_t>(n, done + (at - here));
    }
    demodulator_.feed(samples + done, upTo - done, codes_);
    demodulated_ += upTo - done;
    done = upTo;
  }
}

std::string Receiver::flush() {
  if (muted_) return {};
  // What the delay holds, and the last character's readings, pushed through with
  // silence behind them. The tuner does not hear the silence: its noise, which the
  // squelch weighs every character against, stays that of the air that was heard.
  const auto n = delay_.size() + static_cast<std::size_t>(10 * options_.samplesPerBit());
  const std::vector<float> silence(n, 0.0f);
  return delayAndDecode(silence.data(), n);
}

// While keyed the tuner is not fed, so its figures are those of the last unkeyed block.
AirStatus Receiver::airStatus() const {
  AirStatus status;
  tuner_.fill(status);
  status.keyed = keyed_;
  return status;
}

}  // namespace vok::rtty
