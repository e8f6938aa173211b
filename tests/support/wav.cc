/*
 * Builds the complete WAV image in memory, then writes it out in one pass. The arguments are
 * checked before the file is opened, so a refused call leaves an existing file as it was.
 */
#include "support/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace vok::test {

namespace {

// Lowest byte first, whatever the host's byte order: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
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
  // The RIFF size field has 32 bits and must hold 36 + dataBytes.
  if (dataBytes > 0xFFFFFFFFu - 36u)
    throw Failure(code::kBadRequest, "too many samples for one WAV file: " + path);

  std::string bytes;
  bytes.reserve(44 + dataBytes);
  bytes += "RIFF";
  // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
  // then the samples. Three samples give 42, in a file of 50 bytes.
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
      // Saved before close(), which may change errno; a write of 0 bytes is reported as a full
      // disk.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      wavFailure(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) wavFailure(path, errno);
}

}  // namespace vok::test
