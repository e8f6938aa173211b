// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on the air it meets: a caller off frequency found from a recording by
// the real remote terminal, a signal copied on either tone alone, and no
// character framed from the noise as carriers start and end.
#include "rtty/receiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"
#include "rtty/wav.h"
#include "stage_signals.h"
#include "support/harness_io.h"

namespace vok::rtty {
namespace {

const std::string kText = "CQ CQ DE N0CALL N0CALL 599 (14.080) K\r\n";

// The modulator's audio for one transmission of `text`.
std::vector<float> transmission(const ModemOptions& o, const std::string& text) {
  Modulator modulator(o);
  Ita2Encoder encoder(o.figures);
  modulator.keyUp();
  for (std::uint8_t code : encoder.encode(text)) modulator.send(code);
  modulator.keyDown();
  std::vector<float> out;
  std::vector<float> block(160);
  while (!modulator.idle()) {
    modulator.generate(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// What the receiver prints of `audio`, a second of silence after it.
std::string hear(const ModemOptions& o, std::vector<float> audio) {
  audio.resize(audio.size() + static_cast<std::size_t>(o.sampleRate), 0.0f);
  Receiver receiver(o);
  std::string text;
  for (std::size_t at = 0; at < audio.size(); at += 160) {
    text += receiver.hear(audio.data() + at, std::min<std::size_t>(160, audio.size() - at), false);
  }
  return text;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Receiver, TerminalFindsACallerOffFrequencyInARecording) {
  const std::string dir = test::makeScratchDir("vok-receiver");
  for (const double offset : {120.0, -150.0}) {
    SCOPED_TRACE("caller " + std::to_string(offset) + " Hz off");
    ModemOptions caller;
    caller.mark += offset;
    Wav wav;
    wav.samples.assign(4000, 0.0f);  // half a second of noise first
    const std::vector<float> sent = transmission(caller, kText);
    wav.samples.insert(wav.samples.end(), sent.begin(), sent.end());
    wav.samples.resize(wav.samples.size() + 4000, 0.0f);
    Noise(8000, caller.level, 6.0, 3).add(wav.samples.data(), wav.samples.size());
    const std::string path = dir + "/caller.wav";
    writeWav(path, wav);
    for (const char* capture : {"200", "0"}) {
      const std::string out = dir + "/heard.txt";
      const std::string command = std::string(VOK_RTTYTERM) + " --capture " + capture +
                                  " --wav-in '" + path + "' < /dev/null > '" + out + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      if (std::string(capture) == "200") {
        EXPECT_EQ(readAll(out), "CQ CQ DE N0CALL N0CALL 599 (14.080) K\n");
      } else {
        // Without the search the same recording gives nothing like it.
        EXPECT_EQ(readAll(out).find("N0CALL"), std::string::npos) << readAll(out);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Receiver, TheEndOfARecordingAddsNothingToWhatWasSent) {
  // Three lines, then half a second of the noise heard all along, and the file ends:
  // what the receiver still holds is heard out, and nothing follows the last line.
  const std::string dir = test::makeScratchDir("vok-receiver");
  const std::string line = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  const ModemOptions o;
  for (const std::uint64_t seed : {1u, 3u, 4u, 5u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Wav wav;
    wav.samples.assign(4000, 0.0f);
    const std::vector<float> sent = transmission(o, line + "\r\n" + line + "\r\n" + line + "\r\n");
    wav.samples.insert(wav.samples.end(), sent.begin(), sent.end());
    wav.samples.resize(wav.samples.size() + 4000, 0.0f);
    Noise(8000, o.level, 10.0, seed).add(wav.samples.data(), wav.samples.size());
    const std::string path = dir + "/three.wav", out = dir + "/heard.txt";
    writeWav(path, wav);
    const std::string command =
        std::string(VOK_RTTYTERM) + " --wav-in '" + path + "' < /dev/null > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readAll(out), line + "\n" + line + "\n" + line + "\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(Receiver, ACarrierBeginsInTheLettersCase) {
  // The last carrier ended in figures; the next comes up straight into its text, with
  // no LTRS (one lost as the carrier rose reads the same): its letters are letters.
  const ModemOptions o;
  std::vector<float> audio(8000, 0.0f);
  const std::vector<float> first = transmission(o, "73\r\n");
  audio.insert(audio.end(), first.begin(), first.end());
  audio.resize(audio.size() + 8000, 0.0f);
  synthetic::Keying keying(o);
  keying.idle(2);
  for (const int code : {0x09, 0x01, 0x08, 0x02}) {  // D E CR LF
    keying.character(static_cast<std::uint8_t>(code), 1.5);
  }
  const std::vector<float> second = synthetic::keyedAudio(o, keying.levels(), o.level);
  audio.insert(audio.end(), second.begin(), second.end());
  Noise(o.sampleRate, o.level, 20.0, 2).add(audio.data(), audio.size());
  EXPECT_EQ(hear(o, audio), "73\r\nDE\r\n");
}

TEST(Receiver, ASteadyCarrierIsNeitherTunedToNorTakenForATone) {
  // A steady tone in the passband (a carrier, a birdie), weaker, as strong as or
  // stronger than the caller, from before the caller until after: beside the tones, on
  // one of them, a shift from one (where the tuner took it for the other tone of a pair),
  // on a reference. Without the carrier canceller the receiver lost 96 to 156 of these
  // 156 characters in five of the seven.
  const ModemOptions o;
  const std::string text = "CQ CQ DE N0CALL THE QUICK BROWN FOX 599 (14.080) K\r\n";
  const struct {
    double hz, db;  // the carrier, and its level against the caller
  } cases[] = {{1950, 10}, {2125, 0}, {2300, 0}, {2300, 10}, {2400, 10}, {2635, 10}, {2200, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.db) + " dB");
    std::vector<float> audio(8000, 0.0f);
    const std::vector<float> sent = transmission(o, text + text + text);
    audio.insert(audio.end(), sent.begin(), sent.end());
    const double amplitude = o.level * std::pow(10.0, c.db / 20);
    for (std::size_t i = 0; i < audio.size(); ++i) {
      audio[i] += static_cast<float>(
          amplitude * std::sin(2 * std::numbers::pi * c.hz * static_cast<double>(i) / 8000));
    }
    Noise(o.sampleRate, o.level, 10.0, 6).add(audio.data(), audio.size());
    EXPECT_LE(synthetic::edits(text + text + text, hear(o, audio)), 2u);
  }
}

TEST(Receiver, AirStatusShowsTheTuningFoundAsOneJsonLine) {
  ModemOptions caller;
  caller.mark += 120;
  std::vector<float> audio(8000, 0.0f);
  const std::vector<float> sent = transmission(caller, kText);
  audio.insert(audio.end(), sent.begin(), sent.end());
  Noise(8000, caller.level, 10.0, 5).add(audio.data(), audio.size());
  const ModemOptions o;
  Receiver receiver(o);
  // Heard up to the middle of the text: the carrier is on.
  for (std::size_t at = 0; at + 160 <= audio.size() / 2 + 4000; at += 160) {
    receiver.hear(audio.data() + at, 160, false);
  }
  const AirStatus air = receiver.airStatus();
  EXPECT_TRUE(air.locked);
  EXPECT_FALSE(air.keyed);
  EXPECT_NEAR(air.offsetHz, 120, 5);
  EXPECT_DOUBLE_EQ(air.markHz, 2125 + air.offsetHz);
  EXPECT_DOUBLE_EQ(air.spaceHz, 2295 + air.offsetHz);
  EXPECT_GT(air.signalDb, air.noiseDb + 20);
  EXPECT_DOUBLE_EQ(air.binHz, 8000.0 / 1024);
  ASSERT_EQ(air.spectrumDb.size(), 513u);  // 0 to 4 kHz
  // The caller's mark stands out of the spectrum where it was found.
  const auto markBin = static_cast<std::size_t>(std::lround(air.markHz / air.binHz));
  EXPECT_GT(air.spectrumDb[markBin], air.noiseDb + 20);

  AirStatus small;
  small.markHz = 2245.04;
  small.spaceHz = 2415;
  small.offsetHz = 120;
  small.signalDb = -20.26;
  small.noiseDb = -61;
  small.locked = true;
  small.binHz = 7.8125;
  small.spectrumDb = {-60.04f, -12.5f};
  EXPECT_EQ(toJson(small),
            "{\"type\":\"air\",\"mark\":2245.0,\"space\":2415.0,\"offset\":120.0,"
            "\"signal_db\":-20.3,\"noise_db\":-61.0,\"locked\":true,\"keyed\":false,"
            "\"bin_hz\":7.8125,\"spectrum\":[-60.0,-12.5]}");
}

TEST(Receiver, CopiesOnEitherToneAlone) {
  // One tone of the pair gone a while (a deep selective fade): the modulator's audio,
  // at 10 dB, with the other tone's bits silent from the third character to the end.
  // The space tone alone is the harder: a run of mark bits leaves it silent for
  // several bit times. Where the mark tone goes (in the third character, "C", after
  // its first data bit), both tones are silent for a mark bit while the receiver still
  // knows both: that character may be misread, every one after it may not.
  const ModemOptions o;
  const struct {
    bool keepMark;
    std::size_t exactFrom;  // the first character that must be copied
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& [keepMark, exactFrom] : cases) {
    SCOPED_TRACE(keepMark ? "mark alone" : "space alone");
    std::vector<float> audio = transmission(o, kText);
    // Each sample's bit, from the modulator's exact bit times (a preamble of mark, a
    // LTRS, then the codes, each a start bit, five data bits and 1.5 stop bits).
    Ita2Encoder encoder(o.figures);
    const double bit = o.samplesPerBit();
    std::vector<std::pair<double, int>> ends;  // exact sample time of each element's end
    double t = std::round(0.2 * o.sampleRate);
    ends.emplace_back(t, 1);  // the preamble
    std::vector<std::uint8_t> codes = {kLtrs};
    for (std::uint8_t c : encoder.encode(kText)) codes.push_back(c);
    for (std::uint8_t c : codes) {
      const double start = t;
      ends.emplace_back(start + bit, 0);
      for (int i = 0; i < 5; ++i) ends.emplace_back(start + (i + 2) * bit, (c >> i) & 1);
      t = start + (6 + o.stopBits) * bit;
      ends.emplace_back(t, 1);
    }
    std::size_t element = 0;
    for (std::size_t n = 0; n < audio.size(); ++n) {
      while (element + 1 < ends.size() && static_cast<double>(n) >= std::round(ends[element].first))
        ++element;
      const bool mark = ends[element].second == 1;
      if (mark != keepMark && element > 14) audio[n] = 0;
    }
    Noise(o.sampleRate, o.level, 10.0, 9).add(audio.data(), audio.size());
    std::vector<float> lead(8000, 0.0f);
    Noise(o.sampleRate, o.level, 10.0, 10).add(lead.data(), lead.size());
    lead.insert(lead.end(), audio.begin(), audio.end());
    const std::string heard = hear(o, lead);
    ASSERT_EQ(heard.size(), kText.size()) << heard;
    EXPECT_EQ(heard.substr(exactFrom), kText.substr(exactFrom));
  }
}

TEST(Receiver, FramesNoCharacterAsCarriersStartAndEndInNoise) {
  // Logons, each a carrier of its own after noise alone: every one is heard whole, with
  // nothing before or after it. A strong carrier's squelch once held the noise after it
  // for half a second: a carrier that came back sooner began with a character framed
  // from that noise.
  const ModemOptions o;
  const struct {
    double snr;
    double gap, spread;  // seconds of noise alone between carriers
  } cases[] = {{0, 1, 1}, {10, 1, 1}, {20, 0.4, 0.3}, {30, 0.4, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("SNR " + std::to_string(c.snr) + " dB, gaps of " + std::to_string(c.gap) + " s");
    std::mt19937_64 random(4);
    std::vector<float> audio;
    const std::vector<float> logon = transmission(o, "VOKALL\r\n");
    for (int i = 0; i < 40; ++i) {
      const double gap = c.gap + c.spread * static_cast<double>(random() % 1000) / 1000;
      audio.resize(audio.size() + static_cast<std::size_t>(gap * o.sampleRate), 0.0f);
      audio.insert(audio.end(), logon.begin(), logon.end());
    }
    audio.resize(audio.size() + 8000, 0.0f);
    Noise(o.sampleRate, o.level, c.snr, 21).add(audio.data(), audio.size());
    // A character lost in the noise is not the fault looked for here; one framed from
    // it is: every line is the logon and nothing else.
    const std::string heard = hear(o, audio);
    std::string line;
    int logons = 0;
    for (char ch : heard + "\n") {
      if (ch != '\r' && ch != '\n') {
        line += ch;
        continue;
      }
      if (!line.empty()) {
        EXPECT_EQ(line, "VOKALL");
        ++logons;
      }
      line.clear();
    }
    EXPECT_EQ(logons, 40) << heard;
  }
}

}  // namespace
}  // namespace vok::rtty
