// SPDX-License-Identifier: GPL-3.0-or-later
// The search for a caller: a tone pair the configured shift apart, within the capture
// range and over the noise, in two spectra running; nothing else.
#include "rtty/acquisition.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

using synthetic::Tone;

struct Found {
  std::optional<double> offset;
  int spectrum = 0;  // the spectrum that found it, counted from the first ready one
};

Found search(const ModemOptions& o, const std::vector<Tone>& tones, double sigma) {
  Spectrum spectrum(o.sampleRate, 4000);
  spectrum.setBand(static_cast<std::size_t>(1200 / spectrum.binHz()),
                   static_cast<std::size_t>(3200 / spectrum.binHz()));
  Acquisition acquisition(o, o.captureHz);
  Found found;
  for (float s : synthetic::toneSamples(o.sampleRate, tones, o.sampleRate, sigma, 7)) {
    if (!spectrum.push(s) || !spectrum.ready()) continue;
    ++found.spectrum;
    if ((found.offset = acquisition.search(spectrum))) break;
  }
  return found;
}

TEST(Acquisition, FindsATonePairOnlyWhereACallerCouldBe) {
  const ModemOptions o;  // mark 2125, space 2295, capture 200 Hz
  // sigma 0.1: a tone of amplitude 0.077 stands 20 dB over the noise in a bin.
  const struct Case {
    const char* name;
    std::vector<Tone> tones;
    std::optional<double> offset;
  } cases[] = {
      {"a pair 120 Hz up", {{2245, 0.077}, {2415, 0.077}}, 120},
      {"a pair 150 Hz down", {{1975, 0.077}, {2145, 0.077}}, -150},
      {"a pair on the tones, one 6 dB weaker", {{2125, 0.077}, {2295, 0.04}}, 0},
      {"a pair 250 Hz up, outside the range", {{2375, 0.077}, {2545, 0.077}}, std::nullopt},
      {"a pair 5 dB over the noise", {{2245, 0.014}, {2415, 0.014}}, std::nullopt},
      {"tones 200 Hz apart", {{2145, 0.077}, {2345, 0.077}}, std::nullopt},
      {"a tone alone", {{2200, 0.077}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found found = search(o, c.tones, 0.1);
    ASSERT_EQ(found.offset.has_value(), c.offset.has_value());
    if (!c.offset) continue;
    EXPECT_NEAR(*found.offset, *c.offset, 1.0);
    EXPECT_EQ(found.spectrum, 2) << "a caller is confirmed by the second spectrum, not before";
  }
}

}  // namespace
}  // namespace vok::rtty
