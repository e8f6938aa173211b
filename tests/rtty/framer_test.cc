// SPDX-License-Identifier: GPL-3.0-or-later
// The framer on clean keying read at the right time: every code, the start and stop
// bits that make a character, the squelch on its start and its power, and the first
// character of a carrier heard by its start bit on the space tone, or held until a sure
// one follows it in a run.
#include "rtty/framer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "stage_signals.h"

namespace vok::rtty {
namespace {

using synthetic::Keying;

TEST(Framer, GivesEveryCodeOfACleanCharacter) {
  const ModemOptions o;
  for (std::uint8_t code = 0; code < 32; ++code) {
    Keying keying(o);
    keying.idle(10);
    const double start = keying.now();
    keying.character(code, 1.5).idle(2);
    Framer framer(o, 6);
    const auto heard = framer.frame(start + o.samplesPerBit() - 1, false,
                                    synthetic::historyOf(o, keying.levels(), 0.5), 1e-4);
    ASSERT_TRUE(heard.has_value()) << "code " << int(code);
    EXPECT_EQ(heard->code, code);
  }
}

TEST(Framer, FramesOnlyWhatStartAndStopBitsAndTheSquelchAllow) {
  const ModemOptions o;
  const struct Case {
    const char* name;
    double start = -1, stop = 1;  // how the start and stop bits are sent
    bool onTime = false;
    bool afterACharacter = false;  // one was framed on this carrier before
    bool carrierLost = false;      // and the carrier closed since
    double amplitude = 0.5;        // of the tones, over a noise of 1e-4
    double carrierAfter = -20;     // bits after its start that the carrier opened
    bool framed = true;
    bool squelched = false;
    double carrierUntil = 100;  // bits after its start that the carrier closed
    double markBefore = 1;      // how the mark before its start bit is sent
    double markBit = 1;         // how its second mark data bit is sent
  } cases[] = {
      {"a clean character"},
      {"its start bit mark", 1, 1, false, false, false, 0.5, -20, false},
      {"the same, in a run", 1, 1, true, true, false, 0.5, -20, false},
      {"its start bit read weakly mark, in a run", 0.3, 1, true, true},
      {"the same, not in a run", 0.3, 1, false, true, false, 0.5, -20, false},
      {"its stop bit space", -1, -1, false, false, false, 0.5, -20, false},
      {"its stop bit space, in a run", -1, -1, true, true},
      {"the carrier opens after its start bit", -1, 1, false, false, false, 0.5, 2, false, true},
      {"the carrier ends before its stop bit", -1, 1, false, true, false, 0.5, -20, false, true, 5},
      {"the same in a run", -1, 1, true, true, false, 0.5, -20, false, true, 5},
      {"too weak for the squelch, in a run", -1, 1, true, false, false, 0.02, -20, false, true},
      {"a start bit far weaker than its space bits", -0.3, 1, false, false, false, 0.5, -20, false},
      {"the same after a character", -0.3, 1, false, true},
      {"the same after a character, the carrier lost since", -0.3, 1, false, true, true, 0.5, -20,
       false},
      {"a start bit under the noise", -0.02, 1, false, false, false, 0.5, -20, false},
      {"a carrier's first, after a far weaker mark", -1, 1, false, false, false, 0.5, -20, false,
       false, 100, 0.3},
      {"the same after a character", -1, 1, false, true, false, 0.5, -20, true, false, 100, 0.3},
      {"a carrier's first, a bit read unsurely", -1, 1, false, false, false, 0.5, -20, false, false,
       100, 1, 0.2},
      {"the same after a character", -1, 1, false, true, false, 0.5, -20, true, false, 100, 1, 0.2},
  };
  const double bit = o.samplesPerBit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keying keying(o);
    keying.idle(10);
    const double before = keying.now();
    keying.character(0x0A, 1.5, -1, c.markBefore);
    const double start = keying.now();
    // R: start, space, mark, space, mark (as the case says), space; then its stop bits.
    keying.idle(1, c.start).idle(1, -1).idle(1, 1).idle(1, -1).idle(1, c.markBit).idle(1, -1);
    keying.idle(1.5, c.stop).idle(2);
    const BitHistory history =
        synthetic::historyOf(o, keying.levels(), c.amplitude,
                             static_cast<std::size_t>(std::max(0.0, start + c.carrierAfter * bit)),
                             static_cast<std::size_t>(start + c.carrierUntil * bit));
    Framer framer(o, 6);
    if (c.afterACharacter) {
      ASSERT_TRUE(framer.frame(before + bit - 1, false, history, 1e-4).has_value());
    }
    if (c.carrierLost) framer.carrierLost();
    const auto squelchedBefore = framer.squelched();
    const auto heard = framer.frame(start + bit - 1, c.onTime, history, 1e-4);
    EXPECT_EQ(heard.has_value(), c.framed);
    if (heard) {
      EXPECT_EQ(heard->code, 0x0A);
    }
    EXPECT_EQ(framer.squelched() - squelchedBefore, c.squelched ? 1u : 0u);
  }
}

TEST(Framer, GivesADoubtfulFirstCharacterOnlyWhereASureOneFollowsInARun) {
  // A carrier's first characters, V, O and K, the first after a mark far weaker than its
  // own (a fade): doubtful, as is O after a weak stop bit of V's; K is sure.
  const ModemOptions o;
  const double bit = o.samplesPerBit();
  const struct Case {
    const char* name;
    double firstStop = 0.3;    // how V's stop bit (the mark before O) is sent
    double gap = 0;            // bits of mark between O and K
    bool carrierLost = false;  // between O and K
    double markBit = 1;        // how V's second mark data bit is sent
    std::string heard;         // the codes given, in order (the first the carrier's first)
    double late = 0;           // bits V is timed late (by its own change, in a fade)
  } cases[] = {
      {"V and O doubtful, K in a run after them", 0.3, 0, false, 1, "VOK"},
      {"V doubtful, O in a run after it", 1, 0, false, 1, "VOK"},
      {"K a bit and a half later than a run", 0.3, 1.5, false, 1, "K"},
      {"K half a carrier later", 0.3, 20, false, 1, "K"},
      {"the carrier lost before K", 0.3, 0, true, 1, "K"},
      {"V read unsurely", 0.3, 0, false, 0.2, "OK"},
      // Read where V is due its first data bit is space; at its own timing, mark.
      {"V doubtful and timed late, O in a run after it", 1, 0, false, 1, "VOK", 0.68},
  };
  const auto letter = [](std::uint8_t code) {
    return code == 30 ? 'V' : code == 24 ? 'O' : code == 15 ? 'K' : '?';
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keying keying(o);
    keying.idle(10, 0.3);
    const double v = keying.now();
    // V: start, space, then marks (the second as the case says); its stop bit.
    keying.idle(1, -1).idle(1, -1).idle(1, 1).idle(1, c.markBit).idle(2, 1);
    keying.idle(1.5, c.firstStop);
    const double oh = keying.now();
    keying.character(24, 1.5).idle(c.gap);
    const double k = keying.now();
    keying.character(15, 1.5).idle(2);
    const BitHistory history = synthetic::historyOf(o, keying.levels(), 0.5);
    Framer framer(o, 6);
    std::string heard;
    bool firstSeen = false;
    for (const double start : {v + c.late * bit, oh, k}) {
      if (c.carrierLost && start == k) framer.carrierLost();
      const auto ch = framer.frame(start + bit - 1, false, history, 1e-4);
      if (!ch) continue;
      std::vector<Framer::Character> given = framer.takeHeld();
      given.push_back(*ch);
      for (const Framer::Character& g : given) {
        heard += letter(g.code);
        EXPECT_EQ(g.first, !firstSeen) << letter(g.code);
        firstSeen = true;
      }
    }
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(Framer, SquelchesACharacterAgainstItsCarriersLevel) {
  // Characters on one carrier, their power over a noise of 1e-4: the carrier's first
  // four must stand the squelch's ratio (6) and show the carrier's level; the next one
  // needs only half the ratio while that level is itself low (a character's power
  // scatters about a weak carrier's level), but the whole ratio after a carrier that
  // stood far above it (the noise after its end), and before the level is known.
  const ModemOptions o;
  const double noise = 1e-4;
  const struct Case {
    const char* name;
    double carrierPower, power;
    bool framed;
    int before = 4;  // characters of the carrier before it
  } cases[] = {
      {"a weak carrier, a character under the ratio but over half", 8, 4, true},
      {"a weak carrier, a character under half the ratio", 8, 2.5, false},
      {"a strong carrier, a character under the ratio", 100, 4, false},
      {"a strong carrier, a character over the ratio", 100, 7, true},
      {"a carrier twice the ratio, a character over a quarter of it", 12, 3.5, true},
      {"a carrier over three times the ratio, a character under a quarter", 20, 3.5, false},
      {"a weak carrier's second, under the ratio", 8, 4, false, 1},
  };
  const double bit = o.samplesPerBit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double amplitude = std::sqrt(c.carrierPower * noise);
    const double weak = std::sqrt(c.power / c.carrierPower);
    Keying keying(o);
    keying.idle(10);
    std::vector<double> starts;
    for (int i = 0; i < c.before; ++i) {
      starts.push_back(keying.now());
      keying.character(0x0A, 1.5);
    }
    const double start = keying.now();
    keying.idle(1, -weak).idle(1, -weak).idle(1, weak).idle(1, -weak);
    keying.idle(1, weak).idle(1, -weak).idle(1.5, weak).idle(2);
    const BitHistory history = synthetic::historyOf(o, keying.levels(), amplitude);
    Framer framer(o, 6);
    for (const double s : starts) ASSERT_TRUE(framer.frame(s + bit - 1, false, history, noise));
    const auto heard = framer.frame(start + bit - 1, false, history, noise);
    EXPECT_EQ(heard.has_value(), c.framed);
    if (heard) {
      EXPECT_EQ(heard->code, 0x0A);
    }
  }
}

}  // namespace
}  // namespace vok::rtty
