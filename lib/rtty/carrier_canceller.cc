// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/carrier_canceller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vok::rtty {

namespace {
constexpr double kLowHz = 300, kHighHz = 3500;  // the passband searched
constexpr double kOverMedian = 31.6;            // 15 dB over the band's median
constexpr double kNarrow = 31.6;                // 15 dB over the spectrum beside it
constexpr double kBesideHz = 4;
constexpr double kSameHz = 0.5;   // one line in two spectra
constexpr double kPartnerHz = 4;  // a line one shift away, within this
constexpr int kSeenToCancel = 2;  // spectra running
constexpr double kSteady = 0.5;   // the least of a line's one-bit amplitudes, of the most
constexpr std::size_t kMost = 4;  // carriers taken out at once
constexpr double kFirstSeconds = 0.1, kSettledSeconds = 0.5;  // of the amplitude's mean
constexpr double kLetGo = 0.5;        // of its amplitude's peak: the carrier has gone
constexpr double kPeakHold = 0.99;    // of the amplitude's peak kept, each spectrum
constexpr double kTurnSeconds = 0.5;  // how often the amplitude's turn corrects the frequency
constexpr double kPi = std::numbers::pi;
}  // namespace

namespace {
// The FFT's length: about a second.
std::size_t secondLong(int sampleRate) {
  std::size_t size = 1;
  while (static_cast<double>(size) < 1.0 * sampleRate) size *= 2;
  return size;
}
}  // namespace

CarrierCanceller::CarrierCanceller(const ModemOptions& options)
    : sampleRate_(options.sampleRate),
      shift_(options.shift),
      size_(secondLong(options.sampleRate)),
      hop_(static_cast<std::size_t>(options.sampleRate / 4)),
      binHz_(static_cast<double>(options.sampleRate) / static_cast<double>(size_)),
      bit_(static_cast<std::size_t>(std::lround(options.samplesPerBit()))),
      fft_(size_) {
  ring_.assign(size_, 0.0f);
  window_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    window_[i] =
        0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(size_));
  }
  work_.resize(size_);
  power_.resize(size_ / 2);
}

void CarrierCanceller::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  lines_.clear();
  cancellers_.clear();
}

std::vector<double> CarrierCanceller::carriers() const {
  std::vector<double> out;
  for (const Canceller& c : cancellers_) out.push_back(c.hz);
  return out;
}

void CarrierCanceller::retune(Canceller& c) const {
  c.step = std::polar(1.0, 2 * kPi * c.hz / sampleRate_);
}

void CarrierCanceller::process(float* samples, std::size_t n) {
  const double turnSamples = kTurnSeconds * sampleRate_;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    ring_[ringAt_] = samples[i];
    ringAt_ = (ringAt_ + 1) % size_;
    double y = x;
    for (Canceller& c : cancellers_) y -= (c.amplitude * c.phasor).real();
    for (Canceller& c : cancellers_) {
      // Least mean squares: the amplitude follows what of the reference is left.
      const double seconds = c.since < static_cast<std::uint64_t>(kSettledSeconds * sampleRate_)
                                 ? kFirstSeconds
                                 : kSettledSeconds;
      c.amplitude += 2.0 / (seconds * sampleRate_) * y * std::conj(c.phasor);
      c.phasor *= c.step;
      if (++c.since % static_cast<std::uint64_t>(turnSamples) == 0) {
        // The amplitude turning is the carrier's frequency off the reference's.
        c.phasor /= std::abs(c.phasor);
        if (std::abs(c.lastAmplitude) > 0) {
          const double turn = std::arg(c.amplitude * std::conj(c.lastAmplitude));
          c.hz += 0.5 * turn / (2 * kPi * kTurnSeconds);
          retune(c);
        }
        c.lastAmplitude = c.amplitude;
      }
    }
    samples[i] = static_cast<float>(y);
    ++sample_;
    if (++sinceDetect_ == hop_) {
      sinceDetect_ = 0;
      detect();
    }
  }
}

std::complex<double> CarrierCanceller::amplitudeAt(double hz) const {
  // The complex amplitude over the last quarter of a second, against a reference whose
  // phase is 0 at the next sample: the canceller starts on the carrier at once.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(hop_, sample_));
  if (n == 0) return 0;
  const std::complex<double> back = std::polar(1.0, 2 * kPi * hz / sampleRate_);
  std::complex<double> phasor = std::conj(back), sum{0, 0};  // the newest sample's
  for (std::size_t i = 0; i < n; ++i) {
    sum += static_cast<double>(ring_[(ringAt_ + size_ - 1 - i) % size_]) * std::conj(phasor);
    phasor *= std::conj(back);
  }
  return 2.0 / static_cast<double>(n) * sum;
}

bool CarrierCanceller::steady(double hz) const {
  // Its amplitude over each bit time of the last second: a carrier's holds, while a
  // narrow line of a keyed signal (the centre of a pattern sent again and again, say)
  // comes and goes with the tones.
  const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / sampleRate_);
  double least = 1e300, most = 0;
  std::complex<double> phasor{1, 0}, sum{0, 0};
  // Only what has been heard: the ring is silence before that.
  const std::size_t heard = static_cast<std::size_t>(std::min<std::uint64_t>(sample_, size_));
  for (std::size_t i = size_ - heard, k = 0; i < size_; ++i) {
    sum += static_cast<double>(ring_[(ringAt_ + i) % size_]) * phasor;
    phasor *= step;
    if (++k == bit_) {
      least = std::min(least, std::abs(sum));
      most = std::max(most, std::abs(sum));
      sum = 0;
      k = 0;
    }
  }
  return most > 0 && least >= kSteady * most;
}

void CarrierCanceller::follow(const std::vector<double>& carriers) {
  following_ = true;
  for (const double hz : carriers) {
    const bool known = std::any_of(cancellers_.begin(), cancellers_.end(), [&](const Canceller& c) {
      return std::abs(c.hz - hz) <= 2 * binHz_;
    });
    if (known) continue;
    Canceller c;
    c.hz = hz;
    retune(c);
    c.amplitude = amplitudeAt(hz);
    cancellers_.push_back(c);
  }
  std::erase_if(cancellers_, [&](const Canceller& c) {
    return std::none_of(carriers.begin(), carriers.end(),
                        [&](double hz) { return std::abs(c.hz - hz) <= 2 * binHz_; });
  });
}

void CarrierCanceller::detect() {
  if (following_) return;
  // The spectrum of the last second as it came in, before the cancellers.
  for (std::size_t i = 0; i < size_; ++i) {
    work_[i] = window_[i] * static_cast<double>(ring_[(ringAt_ + i) % size_]);
  }
  fft_.forward(work_.data());
  for (std::size_t k = 0; k < power_.size(); ++k) power_[k] = std::norm(work_[k]);
  const auto low = static_cast<std::size_t>(kLowHz / binHz_);
  const auto high = std::min(power_.size() - 1, static_cast<std::size_t>(kHighHz / binHz_));
  const auto beside = static_cast<std::size_t>(std::ceil(kBesideHz / binHz_));
  std::vector<double> band(power_.begin() + static_cast<std::ptrdiff_t>(low),
                           power_.begin() + static_cast<std::ptrdiff_t>(high));
  std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                   band.end());
  const double median = band[band.size() / 2] + 1e-30;
  std::vector<double> found;
  for (std::size_t k = low + beside; k + beside < high; ++k) {
    const double p = power_[k];
    if (p < kOverMedian * median || p < power_[k - 1] || p < power_[k + 1]) continue;
    if (p < kNarrow * std::max(power_[k - beside], power_[k + beside])) continue;
    // The peak between bins: parabolic, on the log power.
    const double a = std::log(power_[k - 1] + 1e-30), b = std::log(p + 1e-30),
                 c = std::log(power_[k + 1] + 1e-30);
    const double bend = a - 2 * b + c;
    const double off = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    found.push_back((static_cast<double>(k) + off) * binHz_);
  }
  const auto near = [](const std::vector<double>& hz, double f, double within) {
    return std::any_of(hz.begin(), hz.end(), [&](double h) { return std::abs(h - f) <= within; });
  };
  std::vector<Line> next;
  for (const double f : found) {
    int seen = 1;
    for (const Line& l : lines_) {
      if (std::abs(l.hz - f) <= kSameHz) seen = l.seen + 1;
    }
    next.push_back({f, seen});
    const bool partner = near(found, f + shift_, kPartnerHz) || near(found, f - shift_, kPartnerHz);
    const bool cancelled =
        std::any_of(cancellers_.begin(), cancellers_.end(),
                    [&](const Canceller& c) { return std::abs(c.hz - f) <= 2 * binHz_; });
    if (seen >= kSeenToCancel && !partner && !cancelled && cancellers_.size() < kMost &&
        steady(f)) {
      Canceller c;
      c.hz = f;
      retune(c);
      c.amplitude = amplitudeAt(f);
      cancellers_.push_back(c);
    }
  }
  lines_ = next;
  // A carrier that ends, or begins to key (its phase then turns from character to
  // character), leaves the amplitude's long mean: half of what it was, it is let go.
  for (Canceller& c : cancellers_) c.peak = std::max(c.peak * kPeakHold, std::abs(c.amplitude));
  const auto settled = static_cast<std::uint64_t>(kSettledSeconds * sampleRate_);
  std::erase_if(cancellers_, [&](const Canceller& c) {
    return c.since > 2 * settled && std::abs(c.amplitude) < kLetGo * c.peak;
  });
}

}  // namespace vok::rtty
