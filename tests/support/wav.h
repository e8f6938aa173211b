// A WAV writer, to hear or inspect the speaker's tones.
//
// Failures: writeWav throws vok::Failure 5 for a sample rate below 1 or more samples
// than one file holds, and the file failure code of the system's answer (53 missing
// directory, 70 permission denied, 61 disk full, ...) naming the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok::test {

// Writes `samples` as a mono 16-bit PCM WAV file (RIFF, 44-byte header) at `sampleRate`,
// replacing any file of that name.
void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate);

}  // namespace vok::test
