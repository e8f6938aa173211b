// The half-duplex receive side that the sound-card controller and the remote terminal
// share: the demodulator and the ITA2 decoder, muted while the own transmitter is keyed
// and started afresh (demodulator and shift state) once it is not, so that neither the
// own signal nor the shift it left behind is heard as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/modem_options.h"

namespace vok::rtty {

class Receiver {
 public:
  explicit Receiver(const ModemOptions& options)
      : decoder_(options.figures), demodulator_(options) {}

  // The text heard in `n` samples; nothing while `keyed`.
  std::string hear(const float* samples, std::size_t n, bool keyed);

  // Whether a carrier is heard.
  bool carrier() const { return demodulator_.carrier(); }

 private:
  Ita2Decoder decoder_;
  Demodulator demodulator_;
  bool muted_ = false;
  std::vector<std::uint8_t> codes_;
};

}  // namespace vok::rtty
