// SPDX-License-Identifier: GPL-3.0-or-later
// The modem measured from its samples: the modulator's tones and bit edges, the
// demodulator reading its own WAV files through noise, and the squelch on noise alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"
#include "rtty/wav.h"
#include "stage_signals.h"

namespace vok::rtty {
namespace {

struct Config {
  const char* name;
  int rate;
  double baud;
  double shift;
  bool reverse;
  double stopBits;
};

const Config kConfigs[] = {
    {"default", 8000, 45.45, 170, false, 1.5},
    {"48 kHz", 48000, 45.45, 170, false, 1.5},
    {"75 baud reversed, 1 stop", 8000, 75, 170, true, 1},
    {"50 baud 425 Hz, 2 stop", 48000, 50, 425, false, 2},
};

ModemOptions options(const Config& c) {
  ModemOptions o;
  o.sampleRate = c.rate;
  o.baud = c.baud;
  o.shift = c.shift;
  o.mark = c.shift > 200 ? 1275 : 2125;
  o.reverse = c.reverse;
  o.stopBits = c.stopBits;
  return o;
}

// The samples of a transmission: key-up, `codes`, key-down, then a second of silence.
std::vector<float> transmit(const ModemOptions& o, const std::vector<std::uint8_t>& codes) {
  Modulator modulator(o);
  modulator.keyUp();
  for (std::uint8_t c : codes) modulator.send(c);
  modulator.keyDown();
  std::vector<float> samples;
  std::vector<float> block(97);  // blocks that never line up with bits
  std::size_t silent = 0;
  while (silent < static_cast<std::size_t>(o.sampleRate)) {
    modulator.generate(block.data(), block.size());
    samples.insert(samples.end(), block.begin(), block.end());
    if (modulator.idle()) silent += block.size();
  }
  return samples;
}

TEST(Modulator, SendsEachBitOnItsToneFromItsExactTime) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    const ModemOptions o = options(c);
    const std::vector<float> x = transmit(o, {10});  // R: data bits 0 1 0 1 0
    // Where the tone is, from the samples: a sine satisfies x[n-1] + x[n+1] = 2 cos(w) x[n].
    std::vector<int> tone(x.size(), -1);  // 1 mark, 0 space, -1 not measured
    double markSum = 0, spaceSum = 0;
    int marks = 0, spaces = 0;
    for (std::size_t n = 1; n + 1 < x.size(); ++n) {
      if (std::abs(x[n]) < 0.6 * o.level) continue;
      const double c2 = (x[n - 1] + x[n + 1]) / (2.0 * x[n]);
      if (c2 < -1 || c2 > 1) continue;
      const double f = std::acos(c2) * o.sampleRate / (2 * std::numbers::pi);
      const bool isMark = std::abs(f - o.markTone()) < std::abs(f - o.spaceTone());
      if (std::abs(f - (isMark ? o.markTone() : o.spaceTone())) > o.shift / 4) continue;  // an edge
      tone[n] = isMark;
      (isMark ? markSum : spaceSum) += f;
      ++(isMark ? marks : spaces);
    }
    EXPECT_NEAR(markSum / marks, o.markTone(), 1.0);
    EXPECT_NEAR(spaceSum / spaces, o.spaceTone(), 1.0);

    // Expected: mark for the preamble, LTRS (start, 11111, stop), R (start, 01010, stop).
    const double bit = o.samplesPerBit();
    const double preamble = std::round(0.2 * o.sampleRate);
    const double frame = (6 + o.stopBits) * bit;
    std::vector<double> edges = {preamble, preamble + bit};  // LTRS start bit
    const double r = preamble + frame;                       // R's start bit
    edges.insert(edges.end(), {r, r + 2 * bit, r + 3 * bit, r + 4 * bit, r + 5 * bit, r + 6 * bit});
    const double end = r + frame;
    std::vector<std::size_t> seen;
    int last = -1;
    for (std::size_t n = 0; n < x.size(); ++n) {
      if (tone[n] < 0) continue;
      if (last >= 0 && tone[n] != last) seen.push_back(n);
      last = tone[n];
    }
    const double slack = o.sampleRate / o.markTone() + 1;  // an edge shows within a cycle
    ASSERT_EQ(seen.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      EXPECT_GE(static_cast<double>(seen[i]), edges[i] - 1) << "edge " << i;
      EXPECT_LE(static_cast<double>(seen[i]), edges[i] + slack) << "edge " << i;
    }
    // The carrier is on from the first sample and drops as R's stop bits end.
    EXPECT_NE(x[1], 0.0f);
    const auto drop = static_cast<std::size_t>(std::round(end));
    for (std::size_t n = drop; n < x.size(); ++n) ASSERT_EQ(x[n], 0.0f) << "sample " << n;
    EXPECT_NE(x[drop - 3], 0.0f);
  }
}

TEST(Modulator, SendsLtrsWhileKeyedWithNothingToSend) {
  const ModemOptions o;
  Modulator modulator(o, 0);
  modulator.keyUp();
  // Twelve characters' time: the receiver frames nothing until its squelch has heard
  // the carrier (a quarter of a second here, from the first sample).
  std::vector<float> x(static_cast<std::size_t>(12 * o.samplesPerBit() * 7.5));
  modulator.generate(x.data(), x.size());
  Demodulator demodulator(o);
  std::vector<std::uint8_t> codes;
  demodulator.feed(x.data(), x.size(), codes);
  EXPECT_TRUE(modulator.keyed());
  ASSERT_GE(codes.size(), 8u);
  for (std::uint8_t c : codes) EXPECT_EQ(c, kLtrs);
}

std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vok-rtty-" + std::to_string(getpid()) + "-" + name;
}

TEST(Demodulator, ReadsItsOwnWavThroughNoise) {
  const std::string text =
      "CQ CQ DE N0CALL N0CALL K\r\nRST 599 QTH (BERLIN), 73 - 1200Z/14.080? OK: TNX 'FB'\r\n";
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    const ModemOptions o = options(c);
    Ita2Encoder encoder(o.figures);
    Wav wav{o.sampleRate, transmit(o, encoder.encode(text))};
    Noise(o.sampleRate, o.level, 0.0, 7).add(wav.samples.data(), wav.samples.size());
    const std::string path = tempPath("noisy.wav");
    writeWav(path, wav);
    const Wav back = readWav(path);
    std::remove(path.c_str());
    ASSERT_EQ(back.sampleRate, o.sampleRate);
    ASSERT_EQ(back.samples.size(), wav.samples.size());

    Demodulator demodulator(o);
    std::vector<std::uint8_t> codes;
    demodulator.feed(back.samples.data(), back.samples.size(), codes);
    Ita2Decoder decoder(o.figures);
    EXPECT_EQ(decoder.decode(codes), text);
  }
}

TEST(Demodulator, ReadsSendersKeyedForOtherStopBits) {
  // On the air the far station's stop bits are its own choice: a receiver set for 1.5
  // must read 1 and 2 as well, one set for 1 must read longer ones. (A receiver set for
  // 2 times a run of shorter characters half a bit late and misreads some in noise; it
  // is left out here.)
  const std::string text = "RYRY 73 DE N0CALL, 599 (14.080)?\r\n";
  const double stops[] = {1, 1.5, 2};
  for (double sent : stops) {
    for (double set : stops) {
      if (set == 2 && sent < 2) continue;
      SCOPED_TRACE("sent " + std::to_string(sent) + ", receiver " + std::to_string(set));
      ModemOptions tx;
      tx.stopBits = sent;
      ModemOptions rx;
      rx.stopBits = set;
      std::vector<float> x = transmit(tx, Ita2Encoder().encode(text));
      Noise(tx.sampleRate, tx.level, 10.0, 5).add(x.data(), x.size());
      Demodulator demodulator(rx);
      std::vector<std::uint8_t> codes;
      demodulator.feed(x.data(), x.size(), codes);
      EXPECT_EQ(Ita2Decoder().decode(codes), text);
    }
  }
}

TEST(Demodulator, CopiesAnyStopLengthAsWellAsTheOneConfigured) {
  // A receiver set for 1.5 stop bits, callers keying 1, 1.5 and 2 through noise at +3 dB:
  // once two characters show a run's period, the run is timed from itself whatever its
  // stop length, and holds its time in the noise (a receiver that kept to 1.5 made 7
  // errors in these 430 characters keyed with 1, and 2 with 2).
  std::string text;
  for (int i = 0; i < 8; ++i) text += "CQ CQ DE N0CALL 599 (14.080) RYRY THE QUICK BROWN FOX\r\n";
  for (const double stops : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(std::to_string(stops) + " stop bits");
    ModemOptions tx;
    tx.stopBits = stops;
    std::vector<float> x = transmit(tx, Ita2Encoder().encode(text));
    Noise(tx.sampleRate, tx.level, 3.0, 12).add(x.data(), x.size());
    Demodulator demodulator{ModemOptions()};
    std::vector<std::uint8_t> codes;
    demodulator.feed(x.data(), x.size(), codes);
    EXPECT_LE(synthetic::edits(text, Ita2Decoder().decode(codes)), 1u);
  }
}

TEST(Demodulator, KeepsACharacterOfARunWhoseStopBitIsLost) {
  // In deep noise a stop bit of a machine-sent run now and then reads as space: here
  // the stop bits of three characters are sent on the space tone outright. The run
  // says where each character is, so all of them print.
  const ModemOptions o;
  const std::string text = "CQ DE N0CALL N0CALL K";
  const std::vector<std::uint8_t> codes = Ita2Encoder().encode(text);
  std::vector<float> x = transmit(o, codes);
  const double bit = o.samplesPerBit();
  // The modulator's timing: 0.2 s of mark, its LTRS, then the codes back to back.
  const double start0 = std::round(0.2 * o.sampleRate) + (6 + o.stopBits) * bit;
  for (std::size_t k : {4u, 9u, 15u}) {
    ASSERT_LT(k, codes.size());
    const double start = start0 + static_cast<double>(k) * (6 + o.stopBits) * bit;
    const auto from = static_cast<std::size_t>(std::llround(start + 6 * bit));
    const auto to = static_cast<std::size_t>(std::llround(start + 7 * bit));
    for (std::size_t n = from; n < to; ++n) {
      x[n] = static_cast<float>(o.level * std::sin(2 * std::numbers::pi * o.spaceTone() *
                                                   static_cast<double>(n) / o.sampleRate));
    }
  }
  Noise(o.sampleRate, o.level, 10.0, 7).add(x.data(), x.size());
  Demodulator demodulator(o);
  std::vector<std::uint8_t> heard;
  demodulator.feed(x.data(), x.size(), heard);
  EXPECT_EQ(Ita2Decoder().decode(heard), text);
}

// Random codes sent through white noise at `snrDb` and demodulated: what was sent (the
// demodulator's own LTRS before the carrier's first, then the modulator's) and what was
// heard, a letter a code.
struct RandomCopy {
  std::string sent, heard;
  std::size_t edits() const { return synthetic::edits(sent, heard); }
};
RandomCopy randomCopy(std::size_t count, std::uint64_t textSeed, double snrDb,
                      std::uint64_t noiseSeed) {
  const ModemOptions o;
  std::mt19937_64 random(textSeed);
  std::vector<std::uint8_t> sent(count);
  for (std::uint8_t& c : sent) c = static_cast<std::uint8_t>(random() % 32);
  std::vector<float> x = transmit(o, sent);
  Noise(o.sampleRate, o.level, snrDb, noiseSeed).add(x.data(), x.size());
  Demodulator demodulator(o);
  std::vector<std::uint8_t> heard;
  demodulator.feed(x.data(), x.size(), heard);
  std::vector<std::uint8_t> expected = {kLtrs, kLtrs};
  expected.insert(expected.end(), sent.begin(), sent.end());
  const auto asText = [](const std::vector<std::uint8_t>& codes) {
    std::string s;
    for (std::uint8_t c : codes) s += static_cast<char>('@' + c);
    return s;
  };
  return {asText(expected), asText(heard)};
}

TEST(Demodulator, HoldsTheCharactersOfACarrierAsWeakAsTheSquelch) {
  // At -12 dB (7.4 dB over the noise in the one-bit filters) a character's power over
  // its seven readings scatters about the squelch's ratio (6): held to the whole ratio,
  // a third of this carrier's characters were turned away (a receiver doing so printed
  // 284 of these 402 codes, 194 edits from what was sent). A character on a carrier
  // already heard, and as strong as the carrier, needs only the level at which the
  // carrier detector holds it.
  const RandomCopy copy = randomCopy(400, 3, -12.0, 2);
  EXPECT_GE(copy.heard.size(), copy.sent.size() * 85 / 100)
      << copy.heard.size() << " of " << copy.sent.size();
  EXPECT_LE(copy.edits(), copy.sent.size() * 35 / 100) << copy.edits() << " edits";
}

TEST(Demodulator, ReadsEachBitOverTheMiddleOfIt) {
  // At -10 dB a bit read from the one sample at its centre errs about one time in 170,
  // as a non-coherent decision on one bit does; read over the middle third of the bit,
  // where the filters' window still lies mostly over it, the noise of the readings
  // averages out and fewer err. The codes of 2000 characters against what was sent: 90
  // edits read at the centres, 63 over the middles.
  const RandomCopy copy = randomCopy(2000, 5, -10.0, 2);
  EXPECT_LE(copy.edits(), 75u) << copy.edits() << " edits";
}

TEST(Demodulator, FramesNoFalseCharacterInAFadeBeforeTheFirstStartBit) {
  // A carrier that comes up in a fade: its mark fades out for a bit or so of the
  // preamble, and the decision there wavers about nothing. A start read in that fade
  // reads weaker than the true start bit a little later, which would read as a space
  // bit of its own; that is no character, and the text prints without a false letter.
  const ModemOptions o;
  const std::string text = "VOKALL\r\n";
  const double bit = o.samplesPerBit();
  const auto lead = static_cast<std::size_t>(o.sampleRate / 2);  // noise alone first
  const double ltrs = static_cast<double>(lead) + std::round(0.2 * o.sampleRate);
  for (const double fadeEnd : {0.5, 1.0, 1.5, 2.0}) {
    for (const std::uint64_t seed : {3u, 4u, 5u}) {
      SCOPED_TRACE("fade ends " + std::to_string(fadeEnd) + " bits before the start bit, seed " +
                   std::to_string(seed));
      std::vector<float> x(lead, 0.0f);
      const std::vector<float> sent = transmit(o, Ita2Encoder().encode(text));
      x.insert(x.end(), sent.begin(), sent.end());
      // Down to nothing over half a bit, a bit of nothing, back over half a bit.
      const double to = ltrs - fadeEnd * bit, from = to - 2 * bit;
      for (auto n = static_cast<std::size_t>(from); n < static_cast<std::size_t>(to); ++n) {
        const double t = (static_cast<double>(n) - from) / bit;
        x[n] *= static_cast<float>(std::clamp(std::abs(t - 1) * 2 - 1, 0.0, 1.0));
      }
      Noise(o.sampleRate, o.level, 10.0, seed).add(x.data(), x.size());
      Demodulator demodulator(o);
      std::vector<std::uint8_t> heard;
      demodulator.feed(x.data(), x.size(), heard);
      EXPECT_EQ(Ita2Decoder().decode(heard), text);
    }
  }
}

TEST(Demodulator, SquelchGivesNoTextOnNoiseAlone) {
  const double snrs[] = {0, -10};  // noise as strong as a 0 dB signal's, and louder
  for (double snr : snrs) {
    const ModemOptions o;
    Demodulator demodulator(o);
    Noise noise(o.sampleRate, o.level, snr, 11);
    std::vector<float> block(160);
    std::vector<std::uint8_t> codes;
    bool carrier = false;
    for (int i = 0; i < 50 * 120; ++i) {  // two minutes
      std::fill(block.begin(), block.end(), 0.0f);
      noise.add(block.data(), block.size());
      demodulator.feed(block.data(), block.size(), codes);
      carrier = carrier || (i > 50 && demodulator.carrier());
    }
    EXPECT_TRUE(codes.empty()) << codes.size() << " codes at " << snr << " dB";
    EXPECT_FALSE(carrier) << snr << " dB";
    EXPECT_GT(demodulator.squelched(), 0u) << "the noise never even framed: the test shows nothing";
  }
}

TEST(Wav, NamesWhatIsWrongWithAFile) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::string fmt8 =
      std::string("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 24);
  const std::string fmtFloat =
      std::string("fmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x20\0", 24);
  const Case cases[] = {
      {"hello", "no RIFF/WAVE header"},
      {std::string("RIFF\0\0\0\0WAVE", 12) + fmt8, "8 bits a sample"},
      {std::string("RIFF\0\0\0\0WAVE", 12) + fmtFloat, "format 3, not PCM"},
      {std::string("RIFF\0\0\0\0WAVEdata\0\0\0\0", 20), "data before the fmt chunk"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "no data chunk"},
  };
  const std::string path = tempPath("bad.wav");
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.bytes;
    try {
      readWav(path);
      ADD_FAILURE() << "read: " << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), path + " is not a WAV file of 16-bit PCM: " + c.error);
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vok::rtty
