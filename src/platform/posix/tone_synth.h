// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker's tones as sound-card samples.
//
// How it works: a tone is a sine wave of the given frequency, 16-bit signed mono, at
// kToneLevel of full scale. It starts at phase zero. Its first and last kFadeMs rise
// from and fall to silence along a raised cosine (half a Hann window), so tones played
// back to back, or a tone that ends the sound, give no click; the first and last sample
// of every tone are 0. A tone shorter than two fades fades in over its first half and out
// over its second. The sound-card speaker plays exactly these samples.
//
// Failures: synthesizeTone throws vok::Failure 5 (request cannot be carried out) for a
// sample rate below 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok {

// Length of the fade at each end of a tone, in milliseconds.
inline constexpr double kFadeMs = 2.0;

// Peak of a tone as a fraction of full scale: loud enough to hear across the shack,
// with headroom for the card's own mixing.
inline constexpr double kToneLevel = 0.4;

// The number of samples a tone of `ms` milliseconds takes at `sampleRate`: ms ×
// sampleRate / 1000 rounded to the nearest sample; 0 for a length that is not positive.
std::size_t toneSamples(double ms, int sampleRate);

// The samples of a tone of `hertz` lasting `ms` milliseconds (toneSamples of them). A
// frequency the sample rate cannot carry (not above 0, or at or above half the rate)
// gives silence of the same length: a rest.
std::vector<std::int16_t> synthesizeTone(int hertz, double ms, int sampleRate);

}  // namespace vok
