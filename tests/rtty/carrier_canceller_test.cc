// SPDX-License-Identifier: GPL-3.0-or-later
// The carrier canceller: a steady tone anywhere in the passband taken out, strong or weak,
// while keyed signals (a caller's text, a station idling on LTRS) are left as they are,
// and a carrier that ends let go.
#include "rtty/carrier_canceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"
#include "stage_signals.h"

namespace vok::rtty {
namespace {

// The amplitude at `hz` over samples [from, to) of `x`.
double amplitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
  std::complex<double> sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(x[i]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / 8000);
  }
  return 2 * std::abs(sum) / static_cast<double>(to - from);
}

// A caller's audio: our modulator sending `text`, or idling on LTRS for `idle` seconds.
std::vector<float> caller(const std::string& text, double idle = 0) {
  const ModemOptions o;
  Modulator modulator(o);
  modulator.keyUp();
  for (std::uint8_t code : Ita2Encoder().encode(text)) modulator.send(code);
  std::vector<float> out, block(160);
  const auto idleSamples = static_cast<std::size_t>(idle * 8000);
  for (std::size_t n = 0; !modulator.idle() || n < idleSamples; n += 160) {
    if (n >= idleSamples) modulator.keyDown();
    modulator.generate(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(CarrierCanceller, TakesOutASteadyToneAndNothingThatKeys) {
  const std::string text = "CQ CQ DE N0CALL THE QUICK BROWN FOX 0123456789 K\r\n";
  const struct Case {
    const char* name;
    double carrierHz, carrierAmplitude;  // 0: none
    bool callerToo, idling;
    std::size_t cancelled;  // carriers it takes out
  } cases[] = {
      {"a carrier alone", 1800, 0.5, false, false, 1},
      {"a weak carrier alone", 2600, 0.05, false, false, 1},
      {"a carrier on the caller's mark", 2125, 0.5, true, false, 1},
      {"a carrier 5 Hz off the caller's space, three times as strong", 2300, 1.5, true, false, 1},
      {"a caller alone", 0, 0, true, false, 0},
      {"a caller idling on LTRS", 0, 0, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModemOptions o;
    std::vector<float> x(8000 * 12, 0.0f);
    if (c.callerToo) {
      const std::vector<float> sent = c.idling ? caller("", 10) : caller(text + text);
      for (std::size_t i = 0; i < sent.size() && 8000 + i < x.size(); ++i) x[8000 + i] += sent[i];
    }
    if (c.carrierHz > 0) {
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] += static_cast<float>(
            c.carrierAmplitude *
            std::sin(2 * std::numbers::pi * c.carrierHz * static_cast<double>(i) / 8000 + 0.3));
      }
    }
    Noise(8000, 0.5, 20.0, 4).add(x.data(), x.size());
    std::vector<float> y = x;
    CarrierCanceller canceller(o);
    for (std::size_t at = 0; at < y.size(); at += 160) canceller.process(y.data() + at, 160);
    EXPECT_EQ(canceller.carriers().size(), c.cancelled);
    if (c.carrierHz > 0) {
      // Gone within a second, 30 dB down or to the noise, whatever keys on top of it.
      const double before = amplitudeAt(x, 2 * 8000, x.size(), c.carrierHz);
      const double after = amplitudeAt(y, 2 * 8000, y.size(), c.carrierHz);
      EXPECT_LT(after, std::max(0.03 * before, 0.01)) << before << " to " << after;
    } else {
      // What keys is left as it is.
      double change = 0, power = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        change += (x[i] - y[i]) * (x[i] - y[i]);
        power += x[i] * x[i];
      }
      EXPECT_LT(change, 1e-6 * power);
    }
  }
}

TEST(CarrierCanceller, LetsGoOfACarrierThatEnds) {
  const ModemOptions o;
  std::vector<float> x(8000 * 6, 0.0f);
  for (std::size_t i = 0; i < 8000 * 3; ++i) {
    x[i] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * 1900 * static_cast<double>(i) / 8000));
  }
  Noise(8000, 0.5, 20.0, 5).add(x.data(), x.size());
  CarrierCanceller canceller(o);
  std::size_t goneAt = 0;
  for (std::size_t at = 0; at < x.size(); at += 160) {
    canceller.process(x.data() + at, 160);
    if (at == 8000 * 3) {
      ASSERT_EQ(canceller.carriers().size(), 1u);
    }
    if (at > 8000 * 3 && goneAt == 0 && canceller.carriers().empty()) goneAt = at;
  }
  ASSERT_GT(goneAt, 0u);
  EXPECT_LE(goneAt, 8000u * 3 + 12000u) << "let go 1.5 s after the carrier ends at the latest";
}

}  // namespace
}  // namespace vok::rtty
