// SPDX-License-Identifier: GPL-3.0-or-later
// The FFT against the definition of the transform, at every size the tuner may use
// and the smallest.
#include "rtty/fft.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace vok::rtty {
namespace {

TEST(Fft, GivesTheDiscreteFourierTransformAtEachSize) {
  for (const std::size_t size : {1u, 2u, 4u, 8u, 64u, 1024u, 8192u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::mt19937_64 random(size);
    std::uniform_real_distribution<double> any(-1, 1);
    std::vector<std::complex<double>> x(size);
    for (auto& v : x) v = {any(random), any(random)};
    std::vector<std::complex<double>> y = x;
    Fft(size).forward(y.data());
    // A few bins of the direct sum (all of them for the small sizes).
    const std::size_t stride = size > 64 ? size / 16 + 1 : 1;
    for (std::size_t k = 0; k < size; k += stride) {
      std::complex<double> sum = 0;
      for (std::size_t n = 0; n < size; ++n) {
        sum += x[n] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * n % size) /
                                          static_cast<double>(size));
      }
      EXPECT_NEAR(y[k].real(), sum.real(), 1e-9 * static_cast<double>(size)) << "bin " << k;
      EXPECT_NEAR(y[k].imag(), sum.imag(), 1e-9 * static_cast<double>(size)) << "bin " << k;
    }
  }
}

}  // namespace
}  // namespace vok::rtty
