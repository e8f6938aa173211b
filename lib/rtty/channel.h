// SPDX-License-Identifier: GPL-3.0-or-later
// The HF channel as the audio link and the benchmark simulate it: fading, mistuning,
// a crowded band and noise between a transmitter's audio and a receiver.
//
// How it works, in the order the audio meets it:
//   - Fading: the two-path model of the ionospheric channel (Watterson): the signal
//     arrives over two paths of equal mean power, the second `delayMs` later; each path
//     has an independent complex Gaussian gain whose Doppler spectrum is Gaussian with
//     a spread (twice its standard deviation) of `spreadHz`, so each path fades as
//     Rayleigh. The audio is made analytic (a Hilbert filter), multiplied by the gains
//     and taken back to real. The gains are white noise filtered to their spectrum at a
//     low rate and interpolated to the audio's. The two paths share the signal's mean
//     power, so the SNR below refers to the signal as sent.
//   - Mistuning: the analytic audio is shifted by `offsetHz`, plus a drift of
//     `driftHzPerMinute` from the start.
//   - Another station: an RTTY signal, keyed all the time with random text, its mark
//     `interfererOffsetHz` from the configured mark, `interfererDb` against the signal.
//   - A steady carrier at `carrierHz`, `carrierDb` against the signal.
//   - Impulse noise: `impulsesPerSecond` clicks at random times (1 ms decaying noise
//     bursts), `impulseDb` against the signal's peak.
//   - White Gaussian noise at `snrDb`: the signal's power while keyed over the noise's
//     power in 0 to 4 kHz; with `noiseLowHz`/`noiseHighHz` the noise is band-limited
//     (as a receiver's filter shapes it), and its power in 0 to 4 kHz is still the
//     ratio's.
// Profiles (ITU-R F.1487): good 0.5 ms / 0.1 Hz, moderate 1 ms / 0.5 Hz, poor 2 ms /
// 1 Hz, flutter 0.5 ms / 10 Hz.
//
// Seeded: a run can be repeated exactly. Nothing here fails; channelProfile gives none
// for a name it does not know.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rtty/modem_options.h"

namespace vok::rtty {

struct ChannelOptions {
  double delayMs = 0;   // of the second path
  double spreadHz = 0;  // Doppler spread of each path; 0: no fading
  double offsetHz = 0;
  double driftHzPerMinute = 0;
  std::optional<double> interfererOffsetHz;  // from the mark; none: no other station
  double interfererDb = 0;
  std::optional<double> carrierHz;  // none: no carrier
  double carrierDb = 0;
  double impulsesPerSecond = 0;
  double impulseDb = 6;
  std::optional<double> snrDb;             // none: no noise
  double noiseLowHz = 0, noiseHighHz = 0;  // both 0: white
};

// A named profile's fading (good, moderate, poor, flutter; "none" is no fading).
std::optional<ChannelOptions> channelProfile(std::string_view name);

class Channel {
 public:
  // level: the peak of the signal's tone as it enters (the ratios refer to it);
  // modem: the tones, for the other station.
  Channel(const ChannelOptions& options, int sampleRate, double level, const ModemOptions& modem,
          std::uint64_t seed = 1);
  ~Channel();

  // Passes n samples through the channel in place.
  void process(float* samples, std::size_t n);

 private:
  struct Path;
  void fadeStep();
  std::complex<double> gain(int path) const;

  ChannelOptions o_;
  int sampleRate_;
  double level_;
  std::mt19937_64 random_;
  std::normal_distribution<double> normal_{0.0, 1.0};
  // The Hilbert filter and the input's history (analytic signal).
  std::vector<double> hilbert_;
  std::vector<double> input_;  // ring of the last samples in
  std::size_t inputAt_ = 0;
  std::vector<std::complex<double>> analytic_;  // ring, for the second path's delay
  std::size_t analyticAt_ = 0;
  std::size_t delay_ = 0;  // samples
  // Fading: per path a ring of white noise and the Gaussian filter over it.
  bool fading_ = false;
  std::vector<double> taps_;
  std::vector<std::complex<double>> white_[2];
  std::size_t whiteAt_ = 0;
  std::complex<double> fadeNow_[2], fadeNext_[2];
  double fadePhase_ = 0;  // 0..1 between fadeNow_ and fadeNext_
  double fadeStepPerSample_ = 0;
  double phase_ = 0;  // of the frequency shift, radians
  std::uint64_t sample_ = 0;
  // Others on the band.
  std::unique_ptr<class Modulator> interferer_;
  std::unique_ptr<class Ita2Encoder> interfererText_;
  std::vector<float> scratch_;
  double carrierPhase_ = 0;
  double impulse_ = 0;  // the amplitude of the click in progress
  // Noise.
  double sigma_ = 0;
  std::vector<double> bandTaps_;  // band-limiting FIR, none when white
  std::vector<double> noiseRing_;
  std::size_t noiseAt_ = 0;
};

}  // namespace vok::rtty
