// SPDX-License-Identifier: GPL-3.0-or-later
#include "channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rtty/ita2.h"
#include "rtty/modulator.h"

namespace vok::rtty {

namespace {
// Far above the widest spread in the profiles (10 Hz), so straight lines between steps follow the
// gains closely; at 8000 samples a second one step covers 40 samples.
constexpr double kFadeRate = 200;  // Hz, the rate the path gains are made at
constexpr int kHilbertHalf = 32;   // taps either side of the Hilbert filter's centre
constexpr double kPi = std::numbers::pi;

// A Blackman window over n taps, at tap i.
double blackman(std::size_t i, std::size_t n) {
  const double x = static_cast<double>(i) / static_cast<double>(n - 1);
  return 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
}
}  // namespace

// An unknown name gives nullopt, while "none" gives the defaults, which have no fading. The
// profiles set only delay and spread; all else stays at its default for the caller to fill in.
std::optional<ChannelOptions> channelProfile(std::string_view name) {
  ChannelOptions o;
  if (name == "none") return o;
  struct Profile {
    const char* name;
    double delayMs, spreadHz;
  };
  for (const Profile& p : {Profile{"good", 0.5, 0.1}, Profile{"moderate", 1, 0.5},
                           Profile{"poor", 2, 1}, Profile{"flutter", 0.5, 10}}) {
    if (name == p.name) {
      o.delayMs = p.delayMs;
      o.spreadHz = p.spreadHz;
      return o;
    }
  }
  return std::nullopt;
}

Channel::Channel(const ChannelOptions& options, int sampleRate, double level,
                 const ModemOptions& modem, std::uint64_t seed)
    : o_(options), sampleRate_(sampleRate), level_(level), random_(seed) {
  // The Hilbert filter: 2/(pi k) on odd taps, windowed.
  const std::size_t length = 2 * kHilbertHalf + 1;
  hilbert_.assign(length, 0);
  for (int k = -kHilbertHalf; k <= kHilbertHalf; ++k) {
    // The ideal filter is zero on even taps, which also keeps k = 0 out of the division.
    if (k % 2 != 0) {
      const auto i = static_cast<std::size_t>(k + kHilbertHalf);
      hilbert_[i] = 2 / (kPi * k) * blackman(i, length);
    }
  }
  input_.assign(length, 0);
  delay_ = static_cast<std::size_t>(std::lround(o_.delayMs / 1000 * sampleRate));
  // One slot more than the delay, so the slot after the newest is exactly delay_ samples old: 2 ms
  // at 8000 samples a second is 16 samples in a ring of 17. With no delay the ring has one slot
  // and both paths read the same sample.
  analytic_.assign(delay_ + 1, {0, 0});

  fading_ = o_.spreadHz > 0;
  if (fading_) {
    // A Gaussian filter whose power response is the Doppler spectrum: standard
    // deviation spread/2, so the filter's own (amplitude) deviation is spread/sqrt 2,
    // and its impulse response's deviation in time 1/(2 pi) of the inverse of that.
    const double sigmaT = std::numbers::sqrt2 / (2 * kPi * o_.spreadHz) * kFadeRate;  // samples
    const auto half = static_cast<std::size_t>(std::ceil(4 * sigmaT));
    taps_.resize(2 * half + 1);
    double energy = 0;
    for (std::size_t i = 0; i < taps_.size(); ++i) {
      const double t = static_cast<double>(i) - static_cast<double>(half);
      taps_[i] = std::exp(-t * t / (2 * sigmaT * sigmaT));
      energy += taps_[i] * taps_[i];
    }
    // Each path carries half the mean power (the noise in is of unit power).
    for (double& t : taps_) t *= std::sqrt(0.5 / energy);
    // Filled with noise, not zeros, so the gains have their full mean power from the first sample
    // instead of growing into it.
    for (auto& w : white_) {
      w.resize(taps_.size());
      for (auto& x : w)
        x = std::complex<double>(normal_(random_), normal_(random_)) / std::sqrt(2.0);
    }
    fadeStepPerSample_ = kFadeRate / sampleRate;
    // Two steps are needed: the first fills only fadeNext_, the second moves that to fadeNow_ and
    // makes a new fadeNext_. With one, both paths would start from a gain of zero.
    fadeStep();
    fadeStep();
  }

  if (o_.interfererOffsetHz) {
    ModemOptions other = modem;
    other.mark = modem.mark + *o_.interfererOffsetHz;
    other.level = level * std::pow(10.0, o_.interfererDb / 20);
    interferer_ = std::make_unique<Modulator>(other, 0.0);
    interfererText_ = std::make_unique<Ita2Encoder>(modem.figures);
    interferer_->keyUp();
  }

  if (o_.snrDb) {
    // A sine of peak level has power level²/2. For level 0.5 and 10 dB, that is 0.125 / 10 =
    // 0.0125.
    const double inBand = level * level / 2 / std::pow(10.0, *o_.snrDb / 10);  // in 0-4 kHz
    if (o_.noiseHighHz > o_.noiseLowHz) {
      // A windowed-sinc band-pass; white noise through it at the power that makes the
      // band's power the ratio's.
      const auto half = static_cast<std::size_t>(128.0 * sampleRate / 8000);
      bandTaps_.resize(2 * half + 1);
      double energy = 0;
      for (std::size_t i = 0; i < bandTaps_.size(); ++i) {
        const double t = static_cast<double>(i) - static_cast<double>(half);
        const auto lowpass = [&](double f) {
          const double w = 2 * f / sampleRate;
          // At the centre sin(x)/x would be 0/0; its limit is w.
          return t == 0 ? w : std::sin(kPi * w * t) / (kPi * t);
        };
        bandTaps_[i] =
            (lowpass(o_.noiseHighHz) - lowpass(o_.noiseLowHz)) * blackman(i, bandTaps_.size());
        energy += bandTaps_[i] * bandTaps_[i];
      }
      // White noise of unit variance leaves the filter with power equal to the sum of its squared
      // taps, so dividing by that sum sets the output to inBand.
      sigma_ = std::sqrt(inBand / energy);
      noiseRing_.assign(bandTaps_.size(), 0);
    } else {
      // White noise spreads evenly up to half the sample rate, so its total must exceed the 4 kHz
      // share: six times inBand at 48000, equal to it at 8000.
      sigma_ = std::sqrt(inBand * (sampleRate / 2.0) / 4000.0);
    }
  }
}

// Defined here, where Modulator and Ita2Encoder are complete types; the header only declares them,
// and unique_ptr needs the full type to delete.
Channel::~Channel() = default;

void Channel::fadeStep() {
  // The gains' next value: the filter over the last white noise, one new sample in.
  for (int p = 0; p < 2; ++p) {
    white_[p][whiteAt_] = std::complex<double>(normal_(random_), normal_(random_)) / std::sqrt(2.0);
    std::complex<double> sum{0, 0};
    const std::size_t n = taps_.size();
    // The oldest value sits just after whiteAt_, the newest at it, so the sum runs over the ring
    // in time order.
    for (std::size_t i = 0; i < n; ++i) sum += taps_[i] * white_[p][(whiteAt_ + 1 + i) % n];
    fadeNow_[p] = fadeNext_[p];
    fadeNext_[p] = sum;
  }
  whiteAt_ = (whiteAt_ + 1) % taps_.size();
}

std::complex<double> Channel::gain(int path) const {
  return fadeNow_[path] + fadePhase_ * (fadeNext_[path] - fadeNow_[path]);
}

// Fading, clicks, noise and the other station's text draw from one generator, partly in separate
// loops over the block. Repeating a run exactly therefore needs the same block sizes as well as
// the same seed.
void Channel::process(float* samples, std::size_t n) {
  // Without a spread the delay has no effect, as the second path is used only when fading. If
  // nothing needs the analytic signal, the samples skip the Hilbert filter and its delay of 32
  // samples.
  const bool analytic = fading_ || o_.offsetHz != 0 || o_.driftHzPerMinute != 0;
  const std::size_t length = hilbert_.size();
  for (std::size_t i = 0; i < n; ++i, ++sample_) {
    double y = samples[i];
    if (analytic) {
      input_[inputAt_] = y;
      inputAt_ = (inputAt_ + 1) % length;
      double imag = 0;
      for (std::size_t k = 0; k < length; k += 1) {
        if (hilbert_[k] != 0) imag += hilbert_[k] * input_[(inputAt_ + length - 1 - k) % length];
      }
      // The real part is taken from the middle of the history, as old as the Hilbert filter's
      // centre tap, so that both parts belong to the same instant.
      const std::complex<double> a(input_[(inputAt_ + length - 1 - kHilbertHalf) % length], imag);
      analytic_[analyticAt_] = a;
      const std::complex<double> late = analytic_[(analyticAt_ + 1) % analytic_.size()];
      analyticAt_ = (analyticAt_ + 1) % analytic_.size();
      std::complex<double> faded = a;
      if (fading_) {
        faded = gain(0) * a + gain(1) * late;
        fadePhase_ += fadeStepPerSample_;
        if (fadePhase_ >= 1) {
          fadePhase_ -= 1;
          fadeStep();
        }
      }
      const double seconds = static_cast<double>(sample_) / sampleRate_;
      const double hz = o_.offsetHz + o_.driftHzPerMinute * seconds / 60;
      // The phase is accumulated, not computed from hz times the time, so a drifting frequency
      // bends it without jumps. A drift of 60 Hz a minute has added 30 Hz after 30 seconds.
      phase_ = std::fmod(phase_ + 2 * kPi * hz / sampleRate_, 2 * kPi);
      y = (faded * std::polar(1.0, phase_)).real();
    }
    samples[i] = static_cast<float>(y);
  }
  // Added after fading and shift, so the other station, like the carrier, clicks and noise below,
  // is neither faded nor mistuned.
  if (interferer_) {
    scratch_.resize(n);
    if (interferer_->queuedCodes() < 32) {
      std::string text;
      for (int k = 0; k < 64; ++k) {
        const auto r = random_() % 27;
        text += r == 26 ? ' ' : static_cast<char>('A' + r);
      }
      for (std::uint8_t code : interfererText_->encode(text)) interferer_->send(code);
    }
    interferer_->generate(scratch_.data(), n);
    for (std::size_t i = 0; i < n; ++i) samples[i] += scratch_[i];
  }
  if (o_.carrierHz) {
    const double amplitude = level_ * std::pow(10.0, o_.carrierDb / 20);
    for (std::size_t i = 0; i < n; ++i) {
      samples[i] = static_cast<float>(samples[i] + amplitude * std::sin(carrierPhase_));
      carrierPhase_ = std::fmod(carrierPhase_ + 2 * kPi * *o_.carrierHz / sampleRate_, 2 * kPi);
    }
  }
  if (o_.impulsesPerSecond > 0) {
    const double chance = o_.impulsesPerSecond / sampleRate_;
    // The time constant is a third of a millisecond, so a click is down to e^-3, about 5%, after 1
    // ms.
    const double decay = std::exp(-1.0 / (0.001 * sampleRate_ / 3));
    std::uniform_real_distribution<double> uniform(0, 1);
    for (std::size_t i = 0; i < n; ++i) {
      // A click that starts during another replaces its amplitude and does not add to it.
      if (uniform(random_) < chance) impulse_ = level_ * std::pow(10.0, o_.impulseDb / 20);
      if (impulse_ > 1e-6 * level_) {
        samples[i] = static_cast<float>(samples[i] + impulse_ * normal_(random_));
        impulse_ *= decay;
      }
    }
  }
  if (o_.snrDb) {
    for (std::size_t i = 0; i < n; ++i) {
      double noise = sigma_ * normal_(random_);
      if (!bandTaps_.empty()) {
        const std::size_t m = bandTaps_.size();
        noiseRing_[noiseAt_] = noise;
        // Now noiseAt_ points at the oldest value, where the sum below starts. The ring begins as
        // zeros, so the noise builds up over the filter's length.
        noiseAt_ = (noiseAt_ + 1) % m;
        noise = 0;
        for (std::size_t k = 0; k < m; ++k) noise += bandTaps_[k] * noiseRing_[(noiseAt_ + k) % m];
      }
      samples[i] = static_cast<float>(samples[i] + noise);
    }
  }
}

}  // namespace vok::rtty
