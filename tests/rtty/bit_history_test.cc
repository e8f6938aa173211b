// SPDX-License-Identifier: GPL-3.0-or-later
// The bit history keeps the last `size` samples, and reads an exact time at its nearest
// sample.
#include "rtty/bit_history.h"

#include <gtest/gtest.h>

namespace vok::rtty {
namespace {

TEST(BitHistory, KeepsTheLastSamplesAndReadsTheNearest) {
  BitHistory history(10);
  for (std::uint64_t n = 0; n < 25; ++n) {
    history.record(n, {0, 0, static_cast<double>(n), 0, n % 2 == 0});
  }
  const struct {
    double at;
    double decision;
  } cases[] = {{15, 15}, {24, 24}, {17.4, 17}, {17.5, 18}, {23.6, 24}, {15.49, 15}};
  for (const auto& c : cases) {
    EXPECT_EQ(history.decisionAt(c.at), c.decision) << c.at;
    EXPECT_EQ(history.near(c.at).carrier, static_cast<int>(c.decision) % 2 == 0) << c.at;
  }
  EXPECT_TRUE(history.markAt(20));
  // Older than the history: overwritten by a sample `size` later.
  EXPECT_EQ(history.at(14).decision, 24);
}

}  // namespace
}  // namespace vok::rtty
