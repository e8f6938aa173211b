// SPDX-License-Identifier: GPL-3.0-or-later
// Where a modem's audio comes from and goes to: the audio link, the sound card through
// ALSA, or WAV files.
//
// How it works: a device is full duplex and paces its user. read() gives the samples
// heard since the last call (possibly none); the user answers with write() of exactly
// as many samples to send, so that what is sent keeps time with what is heard, as on a
// sound card. pollFd() is readable when read() has samples; -1 means read() never waits
// (files, which run as fast as the machine goes).
//
//   - The link (link.h): samples come in blocks from the link's socket.
//   - ALSA: capture and playback on one device (hw:1, plughw:CARD=..., default...), 16
//     bits mono at the modem's rate, 20 ms periods. A playback underrun or capture
//     overrun is recovered and counted, never fatal.
//   - WAV: heard from one file in 20 ms blocks, sent written to another when the device
//     is closed; read() ends (returns false) at the end of the input file. A file at
//     another rate than the modem's (11025, 22050, 44100, 48000 Hz, ...) is resampled to
//     it (resampler.h). With no input file, silence is heard for `seconds`.
//
// Opening throws std::runtime_error naming the device and the reason; read() returns
// false when the audio has ended (the link closed, the file ended, the card gone).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vok::rtty {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual int pollFd() const = 0;
  virtual bool read(std::vector<float>& heard) = 0;
  virtual void write(const float* sent, std::size_t n) = 0;
  // Underruns and overruns recovered so far.
  virtual std::size_t xruns() const { return 0; }
};

std::unique_ptr<AudioDevice> openLinkAudio(const std::string& socketPath, int sampleRate);
std::unique_ptr<AudioDevice> openAlsaAudio(const std::string& device, int sampleRate);
std::unique_ptr<AudioDevice> openWavAudio(const std::optional<std::string>& in,
                                          const std::optional<std::string>& out, int sampleRate,
                                          double seconds);

// Playback alone, for hearing the link on the speaker; nullptr when ALSA is not built in.
class AlsaPlayback {
 public:
  virtual ~AlsaPlayback() = default;
  // Plays what it can without waiting; the rest is dropped (a listener, not a link).
  virtual void play(const short* samples, std::size_t n) = 0;
};
std::unique_ptr<AlsaPlayback> openAlsaPlayback(const std::string& device, int sampleRate);

}  // namespace vok::rtty
