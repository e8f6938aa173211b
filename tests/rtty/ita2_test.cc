// SPDX-License-Identifier: GPL-3.0-or-later
// ITA2 coding both ways: the codes and shifts the encoder sends, what it folds and
// drops, and what the decoder makes of shifts, spaces and unused codes.
#include "rtty/ita2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vok::rtty {
namespace {

using Codes = std::vector<std::uint8_t>;
constexpr std::uint8_t L = kLtrs, F = kFigs;

struct EncodeCase {
  std::string text;
  Figures figures;
  Codes codes;
  std::size_t dropped;
};

TEST(Ita2Encoder, SendsTheCodesWithTheShiftsNeeded) {
  const EncodeCase cases[] = {
      {"RYRY", Figures::us, {L, 10, 21, 10, 21}, 0},
      {"abc", Figures::us, {L, 3, 25, 14}, 0},  // lower case folded
      {"73", Figures::us, {F, 7, 1}, 0},
      {"A1B", Figures::us, {L, 3, F, 23, L, 25}, 0},
      {"A B", Figures::us, {L, 3, 4, 25}, 0},      // space needs no shift
      {"1 2", Figures::us, {F, 23, 4, F, 19}, 0},  // figures again after a space
      {"1 A", Figures::us, {F, 23, 4, L, 3}, 0},
      {"1\r\n2", Figures::us, {F, 23, 8, 2, 19}, 0},  // CR and LF keep the case
      {"\r\n", Figures::us, {8, 2}, 0},
      {"a{b}", Figures::us, {L, 3, 25}, 2},  // what ITA2 lacks is dropped
      {"x\x04\x13", Figures::us, {L, 29}, 2},
      {"\xC3\xA9t\xE9", Figures::us, {L, 16}, 3},
      {"$!&#\";", Figures::us, {F, 9, 13, 26, 20, 17, 30}, 0},
      {"$!&#\";", Figures::ita2, {}, 6},
      {"=+", Figures::us, {}, 2},
      {"=+", Figures::ita2, {F, 30, 17}, 0},
      {"\a'", Figures::us, {F, 5, 11}, 0},
      {"\a'", Figures::ita2, {F, 11, 5}, 0},
      {"-?:().,/", Figures::us, {F, 3, 25, 14, 15, 18, 28, 12, 29}, 0},
  };
  for (const EncodeCase& c : cases) {
    Ita2Encoder encoder(c.figures);
    EXPECT_EQ(encoder.encode(c.text), c.codes) << '"' << c.text << '"';
    EXPECT_EQ(encoder.dropped(), c.dropped) << '"' << c.text << '"';
  }
}

TEST(Ita2Encoder, KeepsTheCaseAcrossCallsUntilItIsReset) {
  Ita2Encoder encoder;
  EXPECT_EQ(encoder.encode("A"), (Codes{L, 3}));
  EXPECT_EQ(encoder.encode("B"), (Codes{25}));
  encoder.resetCase();
  EXPECT_EQ(encoder.encode("B"), (Codes{L, 25}));
}

struct DecodeCase {
  Codes codes;
  Figures figures;
  bool unshiftOnSpace;
  std::string text;
};

TEST(Ita2Decoder, FollowsTheShifts) {
  const DecodeCase cases[] = {
      {{10, 21}, Figures::us, true, "RY"},  // letters at the start
      {{F, 23, 4, 23}, Figures::us, true, "1 Q"},
      {{F, 23, 4, 23}, Figures::us, false, "1 1"},
      {{F, 23, 8, 2, 19}, Figures::us, true, "1\r\n2"},
      {{F, 9, L, 9}, Figures::us, true, "$D"},
      {{F, 9, 13, 20, 26}, Figures::ita2, true, ""},  // unused in international figures
      {{0, 3, 0}, Figures::us, true, "A"},            // the blank prints nothing
      {{F, 5, 11}, Figures::us, true, "\a'"},
      {{F, 5, 11}, Figures::ita2, true, "'\a"},
  };
  for (const DecodeCase& c : cases) {
    Ita2Decoder decoder(c.figures, c.unshiftOnSpace);
    EXPECT_EQ(decoder.decode(c.codes), c.text);
  }
}

TEST(Ita2, EveryByteFoldsToWhatTheVariantCarries) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string us, ita2;
  for (unsigned char c : all) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    const bool common = letters.find(u) != std::string::npos || (u >= '0' && u <= '9') ||
                        std::string(" \r\n\a-?:'().,/").find(u) != std::string::npos;
    if (common || std::string("$!&#\";").find(u) != std::string::npos) us += u;
    if (common || std::string("+=").find(u) != std::string::npos) ita2 += u;
  }
  EXPECT_EQ(foldIta2(all, Figures::us), us);
  EXPECT_EQ(foldIta2(all, Figures::ita2), ita2);
  Ita2Encoder encoder;
  Ita2Decoder decoder;
  EXPECT_EQ(decoder.decode(encoder.encode(all)), us);  // unshift on space is harmless
}

}  // namespace
}  // namespace vok::rtty
