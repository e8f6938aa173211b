// SPDX-License-Identifier: GPL-3.0-or-later
// The remote terminal's transmissions, as the real program writes them to a WAV: lines
// typed one after another go out on one carrier, and a --wav-out too short for its
// text says so and fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"
#include "rtty/wav.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

// Runs the terminal on `typed` writing `wav`; its exit status and its stderr.
int sendToWav(const std::string& dir, const std::string& typed, double seconds,
              std::string& errors) {
  std::ofstream(dir + "/typed.txt") << typed;
  const std::string command = std::string(VOK_RTTYTERM) + " --wav-out '" + dir +
                              "/sent.wav' --seconds " + std::to_string(seconds) + " < '" + dir +
                              "/typed.txt' 2> '" + dir + "/errors.txt'";
  const int status = std::system(command.c_str());
  std::ifstream in(dir + "/errors.txt");
  errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RttyTerm, LinesTypedTogetherGoOutOnOneCarrier) {
  const std::string dir = makeScratchDir("vok-rttyterm");
  std::string errors;
  ASSERT_EQ(sendToWav(dir, "CQ CQ DE N0CALL\nPSE K\nDE N0CALL K\n", 30, errors), 0) << errors;
  const rtty::Wav wav = rtty::readWav(dir + "/sent.wav");
  std::size_t first = wav.samples.size(), last = 0, longestGap = 0, gap = 0;
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    if (wav.samples[i] == 0.0f) {
      ++gap;
      continue;
    }
    if (first == wav.samples.size()) first = i;
    if (first < i) longestGap = std::max(longestGap, gap);
    gap = 0;
    last = i;
  }
  ASSERT_LT(first, last) << "nothing was sent";
  // A tone crosses zero, a sample or two at most; a dropped carrier is silence.
  EXPECT_LE(longestGap, 2u);
  // Three lines of 17, 7 and 13 characters and their shifts: far more than one line.
  EXPECT_GT(static_cast<double>(last - first) / wav.sampleRate, 6.0);
  std::filesystem::remove_all(dir);
}

TEST(RttyTerm, HearsARecordingAtAnyCommonRate) {
  // A sound card's recording is nearly always at 44100 or 48000 Hz: each common rate is
  // heard, resampled, as the terminal's own rate is.
  const std::string dir = makeScratchDir("vok-rttyterm");
  const std::string text = "CQ CQ DE N0CALL 599 (14.080) K";
  for (const int rate : {8000, 11025, 22050, 44100, 48000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    rtty::ModemOptions o;
    o.sampleRate = rate;
    rtty::Modulator modulator(o);
    modulator.keyUp();
    for (std::uint8_t code : rtty::Ita2Encoder().encode(text + "\r\n")) modulator.send(code);
    modulator.keyDown();
    rtty::Wav wav;
    wav.sampleRate = rate;
    wav.samples.assign(static_cast<std::size_t>(rate / 2), 0.0f);
    std::vector<float> block(static_cast<std::size_t>(rate / 50));
    while (!modulator.idle()) {
      modulator.generate(block.data(), block.size());
      wav.samples.insert(wav.samples.end(), block.begin(), block.end());
    }
    wav.samples.resize(wav.samples.size() + static_cast<std::size_t>(rate / 2), 0.0f);
    rtty::Noise(rate, o.level, 10.0, 3).add(wav.samples.data(), wav.samples.size());
    rtty::writeWav(dir + "/heard.wav", wav);
    const std::string out = dir + "/text.txt";
    const std::string command = std::string(VOK_RTTYTERM) + " --wav-in '" + dir +
                                "/heard.wav' < /dev/null > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(out);
    EXPECT_EQ(slurp(out), text + "\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(RttyTerm, AWavOutEndingBeforeItsTextSaysSoAndFails) {
  const std::string dir = makeScratchDir("vok-rttyterm");
  std::string errors;
  EXPECT_EQ(sendToWav(dir, "CQ CQ CQ DE N0CALL N0CALL N0CALL K\n", 2, errors), 1);
  EXPECT_NE(errors.find("the audio ended (--seconds 2) before the text had gone out"),
            std::string::npos)
      << errors;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vok::test
