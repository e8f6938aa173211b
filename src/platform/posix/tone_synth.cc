// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/failure.h"

namespace vok {

std::size_t toneSamples(double ms, int sampleRate) {
  // The negated test also catches NaN, which llround could not convert.
  if (!(ms > 0.0) || sampleRate < 1) return 0;
  return static_cast<std::size_t>(std::llround(ms * sampleRate / 1000.0));
}

std::vector<std::int16_t> synthesizeTone(int hertz, double ms, int sampleRate) {
  if (sampleRate < 1)
    throw Failure(code::kBadRequest,
                  "tone sample rate must be at least 1, not " + std::to_string(sampleRate));
  const std::size_t count = toneSamples(ms, sampleRate);
  std::vector<std::int16_t> samples(count, 0);
  // Widened before doubling, so a large hertz cannot overflow int.
  if (hertz <= 0 || 2 * static_cast<long long>(hertz) >= sampleRate || count < 2) return samples;

  // Fade lengths counted so that sample 0 and sample count-1 are silent and the two ends
  // mirror each other.
  const std::size_t fade = std::min(toneSamples(kFadeMs, sampleRate), count / 2);
  const double step = 2.0 * std::numbers::pi * hertz / sampleRate;
  const double peak = kToneLevel * 32767.0;
  for (std::size_t i = 0; i < count; ++i) {
    double gain = 1.0;
    const std::size_t fromEdge = std::min(i, count - 1 - i);
    // At 8000 samples a second a full fade is 16 samples: fromEdge 0 gives gain 0, 8 gives 0.5,
    // and 16 keeps 1.
    if (fromEdge < fade)
      gain = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(fromEdge) /
                                   static_cast<double>(fade)));
    const double value = peak * gain * std::sin(step * static_cast<double>(i));
    samples[i] = static_cast<std::int16_t>(std::lround(value));
  }
  return samples;
}

}  // namespace vok
