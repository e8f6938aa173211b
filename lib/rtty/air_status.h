// SPDX-License-Identifier: GPL-3.0-or-later
// What the receiver hears on the air, as a snapshot other programs can read: the tuning
// it found (the tones it listens on and their offset from the configured ones, whether
// it has locked on to a caller), the levels, whether the own transmitter is keyed, and
// the running spectrum of the passband.
//
// Levels are in dB of a full-scale tone: signalDb the stronger of the two tones as
// heard, noiseDb the noise in one bin of the spectrum (binHz wide). spectrumDb holds the
// bins from 0 Hz up to 4 kHz (or half the sample rate), binHz apart, in the same dB.
//
// toJson gives one line (no line end): {"type":"air","mark":..,"space":..,"offset":..,
// "signal_db":..,"noise_db":..,"locked":true|false,"keyed":true|false,"bin_hz":..,
// "spectrum":[..]}, frequencies and levels to a tenth. Nothing here fails.
#pragma once

#include <string>
#include <vector>

namespace vok::rtty {

struct AirStatus {
  double markHz = 0;
  double spaceHz = 0;
  double offsetHz = 0;
  double signalDb = 0;
  double noiseDb = 0;
  bool locked = false;
  bool keyed = false;
  double binHz = 0;
  std::vector<float> spectrumDb;
};

std::string toJson(const AirStatus& status);

}  // namespace vok::rtty
