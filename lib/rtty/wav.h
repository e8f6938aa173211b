// WAV files of 16-bit PCM audio, for offline use and tests.
//
// readWav takes a RIFF/WAVE file of 16-bit PCM with any number of channels and gives
// the first channel; anything else (another format, a truncated header, no data chunk)
// throws std::runtime_error naming the file and what is wrong with it. writeWav writes
// a mono file and throws std::runtime_error naming the file and the system's reason
// when it cannot. Samples are floats in [-1, 1], clipped on the way out.
#pragma once

#include <string>
#include <vector>

namespace vok::rtty {

struct Wav {
  int sampleRate = 8000;
  std::vector<float> samples;
};

Wav readWav(const std::string& path);
void writeWav(const std::string& path, const Wav& wav);

// A sample as 16-bit PCM and back.
short toPcm(float sample);
inline float fromPcm(short pcm) { return static_cast<float>(pcm) / 32768.0f; }

}  // namespace vok::rtty
