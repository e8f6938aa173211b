// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/failure.h"

namespace vok::rtty {
namespace {

// Each byte passes through unsigned char because plain char may be signed: 0x80 would otherwise
// widen with its upper bits set and spoil the higher bytes. The caller makes sure that four bytes
// exist at `at`.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
// Shifts pick the bytes, low one first, so the file comes out the same whatever the host's byte
// order.
void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

[[noreturn]] void writeFailure(const std::string& path, int err) {
  throw Failure(fileFailureCode(err), "writing " + path + ": " + std::strerror(err));
}

}  // namespace

short toPcm(float sample) {
  // fmin and fmax return the other argument when one is NaN, so a NaN sample comes out as 1 and
  // lround always gets a number in range.
  const float clipped = std::fmax(-1.0f, std::fmin(1.0f, sample));
  // Scaling by 32767 keeps +1 within a short, and -1 gives -32767. fromPcm divides by 32768, so
  // 32767 read and written again becomes 32766.
  return static_cast<short>(std::lround(clipped * 32767.0f));
}

Wav readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto bad = [&](const std::string& what) {
    return std::runtime_error(path + " is not a WAV file of 16-bit PCM: " + what);
  };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    throw bad("no RIFF/WAVE header");
  }
  Wav wav;
  int channels = 0;
  // Walks the chunks, each an id, a size and a body; ids other than the two handled are stepped
  // over.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = le32(b, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > b.size()) throw bad("short fmt chunk");
      if (le16(b, body) != 1) throw bad("format " + std::to_string(le16(b, body)) + ", not PCM");
      channels = le16(b, body + 2);
      wav.sampleRate = static_cast<int>(le32(b, body + 4));
      if (le16(b, body + 14) != 16) {
        throw bad(std::to_string(le16(b, body + 14)) + " bits a sample");
      }
      if (channels < 1) throw bad("no channels");
    } else if (id == "data") {
      // Zero channels can only mean that no fmt chunk has come yet, as one declaring zero is
      // refused above.
      if (channels == 0) throw bad("data before the fmt chunk");
      // A size reaching past the end of the file is cut to what is there, and an incomplete last
      // frame is dropped: 10 bytes of stereo give 2 samples.
      const std::size_t end = std::min(b.size(), body + size);
      const std::size_t frame = 2 * static_cast<std::size_t>(channels);
      for (std::size_t s = body; s + frame <= end; s += frame) {
        wav.samples.push_back(fromPcm(static_cast<short>(le16(b, s))));
      }
      return wav;
    }
    // Chunk bodies are padded to an even length: one of 5 bytes at 20 puts the next header at 26.
    at = body + size + (size & 1);
  }
  throw bad("no data chunk");
}

void writePcmWav(const std::string& path, const std::vector<std::int16_t>& samples,
                 int sampleRate) {
  if (sampleRate < 1)
    throw Failure(code::kBadRequest,
                  "WAV sample rate must be at least 1, not " + std::to_string(sampleRate));
  const std::uint64_t dataBytes = 2u * static_cast<std::uint64_t>(samples.size());
  // The RIFF size field has 32 bits and counts 36 header bytes besides the data. Checking before
  // the open leaves an existing file untouched on refusal.
  if (dataBytes > 0xFFFFFFFFu - 36u)
    throw Failure(code::kBadRequest, "too many samples for one WAV file: " + path);

  std::string b;
  b.reserve(44 + dataBytes);
  b += "RIFF";
  put32(b, static_cast<std::uint32_t>(36 + dataBytes));
  b += "WAVEfmt ";
  put32(b, 16);  // size of the format chunk
  put16(b, 1);   // PCM
  put16(b, 1);   // mono
  put32(b, static_cast<std::uint32_t>(sampleRate));
  put32(b, static_cast<std::uint32_t>(sampleRate) * 2u);  // bytes a second
  put16(b, 2);                                            // bytes a frame
  put16(b, 16);                                           // bits a sample
  b += "data";
  put32(b, static_cast<std::uint32_t>(dataBytes));
  for (std::int16_t s : samples) put16(b, static_cast<std::uint16_t>(s));

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) writeFailure(path, errno);
  std::size_t done = 0;
  // write may take only part of the buffer, so the loop goes on from what was accepted.
  while (done < b.size()) {
    const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may change errno. A write of 0 bytes sets no errno and is
      // reported as a full disk.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      writeFailure(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0 && errno != EINTR) writeFailure(path, errno);
}

void writeWav(const std::string& path, const Wav& wav) {
  std::vector<std::int16_t> pcm;
  pcm.reserve(wav.samples.size());
  for (float s : wav.samples) pcm.push_back(toPcm(s));
  writePcmWav(path, pcm, wav.sampleRate);
}

}  // namespace vok::rtty
