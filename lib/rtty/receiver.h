// SPDX-License-Identifier: GPL-3.0-or-later
// The half-duplex receive side that the sound-card controller and the remote terminal
// share, muted while the own transmitter is keyed and started afresh (tuning,
// demodulator and shift state) once it is not, so that neither the own signal nor the
// shift it left behind is heard as text.
//
// The chain, for each block of samples:
//   Resampler (resampler.h): a sound card or file at another rate (11025, 22050, 44100,
//     48000 Hz, ...) brought to the receiver's own 8000 Hz, at which every stage works;
//   CarrierCanceller (carrier_canceller.h): steady carriers taken out of the audio (for
//     the demodulator, out of the delayed audio, from before the moment each was found);
//   Tuner (tuner.h): hears the audio as it comes, finds and follows a caller off
//     frequency, and gives the noise in the band.
//   a delay of the tuner's latency (about 0.3 s), so that each change of tuning is
//     applied to the demodulator from the sample it holds from: a caller found off
//     frequency is tuned in before its first character reaches the demodulator;
//   Demodulator (demodulator.h): the samples to ITA2 codes;
//   Ita2Decoder (ita2.h): the codes to text, in the letters or figures case.
// The transmitter is not affected: it stays on the configured tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rtty/air_status.h"
#include "rtty/carrier_canceller.h"
#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/modem_options.h"
#include "rtty/resampler.h"
#include "rtty/tuner.h"

namespace vok::rtty {

class Receiver {
 public:
  static constexpr int kRate = 8000;  // samples a second, the stages' own

  // options.sampleRate is the rate of the samples heard.
  explicit Receiver(const ModemOptions& options);

  // The text heard in `n` samples; nothing while `keyed`.
  std::string hear(const float* samples, std::size_t n, bool keyed);

  // The text still on its way through when the audio ends (a file's end): what the
  // delay and the last character's framing hold, heard out with silence that the
  // tuner and the squelch's noise do not take for the air.
  std::string flush();

  // Whether a carrier is heard.
  bool carrier() const { return demodulator_.carrier(); }

  // What is heard now: the tuning, the levels, the spectrum.
  AirStatus airStatus() const;

 private:
  // The samples through the delay to the demodulator and the decoder.
  std::string delayAndDecode(const float* samples, std::size_t n);
  void demodulate(const float* samples, std::size_t n);

  ModemOptions options_;  // at the working rate
  std::optional<Resampler> resampler_;
  Ita2Decoder decoder_;
  CarrierCanceller canceller_;         // on the audio as it comes, for the tuner
  CarrierCanceller delayedCanceller_;  // on the demodulator's, following canceller_
  Demodulator demodulator_;
  Tuner tuner_;
  std::vector<float> delay_;  // the last tuner_.latency() samples, a ring
  std::size_t delayAt_ = 0;
  std::uint64_t demodulated_ = 0;  // samples the demodulator has heard
  std::deque<Tuner::Change> changes_;
  std::vector<float> delayed_;
  std::vector<float> cleaned_;  // the block heard at the working rate, carriers taken out
  std::vector<float> heard_;    // the same as heard
  bool muted_ = false;
  bool keyed_ = false;
  std::vector<std::uint8_t> codes_;
};

}  // namespace vok::rtty
