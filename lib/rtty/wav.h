// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files of 16-bit PCM audio, for offline use and tests.
//
// readWav takes a RIFF/WAVE file of 16-bit PCM with any number of channels and gives
// the first channel; anything else (another format, a truncated header, no data chunk)
// throws std::runtime_error naming the file and what is wrong with it. writeWav and
// writePcmWav write a mono file (RIFF, 44-byte header), replacing any of that name; they
// throw vok::Failure (a std::runtime_error) naming the path: 5 for a sample rate below 1
// or more samples than one file holds, otherwise the file failure code of the system's
// answer (53 missing directory, 70 permission denied, 61 disk full, ...). Samples are
// floats in [-1, 1], clipped on the way out, or 16-bit PCM as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::rtty {

struct Wav {
  int sampleRate = 8000;
  std::vector<float> samples;
};

Wav readWav(const std::string& path);
void writeWav(const std::string& path, const Wav& wav);
void writePcmWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate);

// A sample as 16-bit PCM and back.
short toPcm(float sample);
inline float fromPcm(short pcm) { return static_cast<float>(pcm) / 32768.0f; }

}  // namespace vok::rtty
