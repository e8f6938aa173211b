#include "rtty/receiver.h"

namespace vok::rtty {

std::string Receiver::hear(const float* samples, std::size_t n, bool keyed) {
  if (keyed) {
    muted_ = true;
    return {};
  }
  if (muted_) {
    demodulator_.reset();
    decoder_.reset();
    muted_ = false;
  }
  codes_.clear();
  demodulator_.feed(samples, n, codes_);
  std::string text;
  for (std::uint8_t code : codes_) {
    if (const auto c = decoder_.decode(code)) text += *c;
  }
  return text;
}

}  // namespace vok::rtty
