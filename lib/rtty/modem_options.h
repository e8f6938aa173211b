// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY modem's settings, shared by the modulator and the demodulator.
//
// Amateur RTTY defaults: 45.45 baud, 170 Hz shift, one start bit, 1.5 stop bits, mark
// on 2125 Hz and space on the higher tone (2295 Hz); reversed sense swaps the two.
// check() names the first setting that is out of range, or gives "".
#pragma once

#include <string>

#include "ita2.h"

namespace vok::rtty {

struct ModemOptions {
  int sampleRate = 8000;  // samples a second
  double baud = 45.45;    // 45.45, 50 or 75
  double mark = 2125;     // Hz, the lower tone
  double shift = 170;     // Hz between the two tones
  bool reverse = false;   // mark on the higher tone
  double stopBits = 1.5;  // 1, 1.5 or 2
  double level = 0.5;     // peak of the tone, a fraction of full scale
  Figures figures = Figures::us;
  // Receive: how far off the configured mark a caller is searched for (0: not at all),
  // and whether a space falls back to letters.
  double captureHz = 200;
  bool unshiftOnSpace = true;

  double markTone() const { return reverse ? mark + shift : mark; }
  double spaceTone() const { return reverse ? mark : mark + shift; }
  double samplesPerBit() const { return sampleRate / baud; }

  std::string check() const;
};

}  // namespace vok::rtty
