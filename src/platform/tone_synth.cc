/*
 * Turns a pitch and a length into 16-bit mono samples with faded ends, and stores such samples as
 * a PCM WAV file. The two halves share no state: the caller carries the sample vector from one to
 * the other and passes the same sample rate to both. The WAV image is built whole in memory before
 * the file is opened, so a request refused for its rate or size leaves a file already at the path
 * untouched.
 */
#include "platform/tone_synth.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/failure.h"

namespace vok {

// The negated comparison also sends a NaN length to 0. Rounding is to the nearest sample: 10 ms at
// 44100 gives 441.
std::size_t toneSamples(double ms, int sampleRate) {
  if (!(ms > 0.0) || sampleRate < 1) return 0;
  return static_cast<std::size_t>(std::llround(ms * sampleRate / 1000.0));
}

std::vector<std::int16_t> synthesizeTone(int hertz, double ms, int sampleRate) {
  if (sampleRate < 1)
    throw Failure(code::kBadRequest,
                  "tone sample rate must be at least 1, not " + std::to_string(sampleRate));
  const std::size_t count = toneSamples(ms, sampleRate);
  std::vector<std::int16_t> samples(count, 0);
  // A pitch at or above half the sample rate cannot be represented, so it becomes silence of the
  // full length and the timing holds. At 8000 samples a second 3999 Hz sounds and 4000 Hz is
  // silent. Doubling in long long keeps a large pitch from overflowing.
  if (hertz <= 0 || 2 * static_cast<long long>(hertz) >= sampleRate || count < 2) return samples;

  // Fade lengths counted so that sample 0 and sample count-1 are silent and the two ends
  // mirror each other.
  const std::size_t fade = std::min(toneSamples(kFadeMs, sampleRate), count / 2);
  const double step = 2.0 * std::numbers::pi * hertz / sampleRate;
  const double peak = kToneLevel * 32767.0;
  for (std::size_t i = 0; i < count; ++i) {
    double gain = 1.0;
    const std::size_t fromEdge = std::min(i, count - 1 - i);
    // A raised cosine avoids clicks at the ends: with a fade of 4 samples the gains are 0, 0.146,
    // 0.5, 0.854, then 1. A fade of 0 samples skips this branch, and with it the division by zero.
    if (fromEdge < fade)
      gain = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(fromEdge) /
                                   static_cast<double>(fade)));
    const double value = peak * gain * std::sin(step * static_cast<double>(i));
    samples[i] = static_cast<std::int16_t>(std::lround(value));
  }
  return samples;
}

namespace {

void putLE(std::string& out, std::uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFFu));
}

[[noreturn]] void wavFailure(const std::string& path, int err) {
  throw Failure(fileFailureCode(err), "writing " + path + ": " + std::strerror(err));
}

}  // namespace

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate) {
  if (sampleRate < 1)
    throw Failure(code::kBadRequest,
                  "WAV sample rate must be at least 1, not " + std::to_string(sampleRate));
  const std::uint64_t dataBytes = 2u * static_cast<std::uint64_t>(samples.size());
  // The RIFF size field has 32 bits and counts all but the first 8 of the 44 header bytes: 100
  // samples make 200 data bytes, a size of 236 and a file of 244.
  if (dataBytes > 0xFFFFFFFFu - 36u)
    throw Failure(code::kBadRequest, "too many samples for one WAV file: " + path);

  std::string bytes;
  bytes.reserve(44 + dataBytes);
  bytes += "RIFF";
  putLE(bytes, static_cast<std::uint32_t>(36 + dataBytes), 4);
  bytes += "WAVEfmt ";
  putLE(bytes, 16, 4);  // size of the format chunk
  putLE(bytes, 1, 2);   // PCM
  putLE(bytes, 1, 2);   // mono
  putLE(bytes, static_cast<std::uint32_t>(sampleRate), 4);
  putLE(bytes, static_cast<std::uint32_t>(sampleRate) * 2u, 4);  // bytes a second
  putLE(bytes, 2, 2);                                            // bytes a frame
  putLE(bytes, 16, 2);                                           // bits a sample
  bytes += "data";
  putLE(bytes, static_cast<std::uint32_t>(dataBytes), 4);
  for (std::int16_t s : samples) putLE(bytes, static_cast<std::uint16_t>(s), 2);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) wavFailure(path, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk. The value is taken
      // before close can change errno.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      wavFailure(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close. After EINTR Linux has already released
  // the descriptor, so that is no error.
  if (::close(fd) != 0 && errno != EINTR) wavFailure(path, errno);
}

}  // namespace vok
