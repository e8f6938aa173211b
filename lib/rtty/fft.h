// SPDX-License-Identifier: GPL-3.0-or-later
// A complex FFT of a power-of-two size: radix 2, in place, decimation in time.
//
// forward(x) replaces x[0..size) by its discrete Fourier transform,
// X[k] = sum over n of x[n] e^(-2 pi i k n / size), unscaled. The twiddle factors are
// computed once. The size must be a power of two (1 included); nothing here fails.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vok::rtty {

class Fft {
 public:
  explicit Fft(std::size_t size);

  std::size_t size() const { return size_; }
  void forward(std::complex<double>* x) const;

 private:
  std::size_t size_;
  std::size_t bits_ = 0;  // log2 of size_
  std::vector<std::complex<double>> twiddles_;
};

}  // namespace vok::rtty
