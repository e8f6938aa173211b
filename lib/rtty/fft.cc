// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/fft.h"

#include <numbers>
#include <utility>

namespace vok::rtty {

// Size 8 gives three bits and four twiddles. Size 1 gives none of either, and forward() then
// leaves its value as it is, which is its transform.
Fft::Fft(std::size_t size) : size_(size) {
  while ((std::size_t{1} << bits_) < size_) ++bits_;
  twiddles_.resize(size_ / 2);
  for (std::size_t i = 0; i < size_ / 2; ++i) {
    twiddles_[i] = std::polar(
        1.0, -2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size_));
  }
}

void Fft::forward(std::complex<double>* x) const {
  // Into bit-reversed order, then the butterflies of each length.
  for (std::size_t i = 0; i < size_; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits_; ++b) r |= ((i >> b) & 1) << (bits_ - 1 - b);
    // Swapping only when r is larger moves each pair once; at size 8, 1 and 4 would otherwise be
    // swapped back.
    if (r > i) std::swap(x[i], x[r]);
  }
  for (std::size_t len = 2; len <= size_; len *= 2) {
    // Shorter butterflies share the one table by striding: at size 8, length 2 uses only entry 0,
    // length 4 entries 0 and 2.
    const std::size_t step = size_ / len;
    for (std::size_t start = 0; start < size_; start += len) {
      for (std::size_t j = 0; j < len / 2; ++j) {
        const std::complex<double> t = twiddles_[j * step] * x[start + j + len / 2];
        x[start + j + len / 2] = x[start + j] - t;
        x[start + j] += t;
      }
    }
  }
}

}  // namespace vok::rtty
