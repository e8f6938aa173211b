// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-card controller between the station's bytes and the audio: a long
// transmission through a full transmit buffer loses nothing, the key-down waits for the
// buffer to drain, and the receiver is muted while the transmitter is keyed.
#include "rtty/sound_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/modulator.h"

namespace vok::rtty {
namespace {

constexpr std::size_t kBlock = 160;  // 20 ms at 8 kHz
constexpr std::size_t kBuffer = 32;

// The controller with a receiver listening to what it transmits.
struct Air {
  explicit Air(std::size_t buffer = kBuffer) : controller(options, buffer) {}
  ModemOptions options;
  SoundController controller;
  Demodulator listener{options};
  Ita2Decoder decoder{options.figures};
  std::string heard;  // what a remote station printed
  std::vector<float> sent = std::vector<float>(kBlock);
  std::vector<float> silence = std::vector<float>(kBlock);
  TimePoint now{};

  // One block; `in` is what the controller hears.
  void block(const float* in = nullptr) {
    controller.audio(in ? in : silence.data(), sent.data(), kBlock, now);
    now += std::chrono::milliseconds(20);
    std::vector<std::uint8_t> codes;
    listener.feed(sent.data(), kBlock, codes);
    for (std::uint8_t c : codes) {
      if (const auto ch = decoder.decode(c)) heard += *ch;
    }
  }
};

TEST(SoundController, AFullBufferHoldsTheStationBackAndLosesNothing) {
  Air air;
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) {
    text += "Line " + std::to_string(i) + ": the quick brown fox {jumps} over 13 lazy dogs.\r\n";
  }
  const std::string station = "x\r" + text + "\x04\r";
  std::size_t written = 0, blocks = 0, heldBack = 0;
  while (written < station.size() || air.controller.keyed()) {
    const std::size_t room = air.controller.room();
    if (room == 0 && written < station.size()) ++heldBack;
    const std::size_t n = std::min(room, station.size() - written);
    air.controller.fromStation(std::string_view(station).substr(written, n));
    written += n;
    ASSERT_LE(air.controller.buffered(), kBuffer);
    air.block();
    ASSERT_LT(++blocks, 100000u) << "the transmission never ended";
  }
  for (int i = 0; i < 50; ++i) air.block();
  EXPECT_GT(heldBack, 1000u) << "the buffer was never full: the test shows nothing";
  EXPECT_EQ(air.heard, foldIta2(text));
  std::size_t braces = 0;
  for (char c : text) braces += c == '{' || c == '}';
  EXPECT_EQ(air.controller.dropped(), braces);
}

TEST(SoundController, KeysDownOnlyWhenEverythingBeforeHasGoneOut) {
  Air air(128);
  const std::string text = "CQ CQ DE N0CALL 73 K";
  ASSERT_GE(air.controller.room(), 2 + text.size() + 2);
  air.controller.fromStation("x\r" + text + "\x04\r");
  EXPECT_FALSE(air.controller.keyed());  // nothing sent yet
  std::size_t keyedBlocks = 0;
  for (int i = 0; i < 1000 && (keyedBlocks == 0 || air.controller.keyed()); ++i) {
    air.block();
    if (air.controller.keyed()) {
      ++keyedBlocks;
      // While the carrier is up, no more than the last character can have been heard.
      EXPECT_NE(air.heard, text) << "all sent while the key is still down, block " << i;
    }
  }
  ASSERT_FALSE(air.controller.keyed());
  EXPECT_EQ(air.controller.buffered(), 0u);
  for (int i = 0; i < 20; ++i) air.block();
  EXPECT_EQ(air.heard, text);
  // Preamble, a LTRS, the text's codes with their shifts, 7.5 bits each, at 45.45 baud.
  Ita2Encoder encoder;
  const double seconds = 0.2 + static_cast<double>(1 + encoder.encode(text).size()) * 7.5 / 45.45;
  const double keyedSeconds = static_cast<double>(keyedBlocks) * 0.02;
  EXPECT_GE(keyedSeconds, seconds - 0.02);
  EXPECT_LE(keyedSeconds, seconds + 0.06);
  for (float s : air.sent) EXPECT_EQ(s, 0.0f);  // the carrier is off
}

TEST(SoundController, HearsTheRemoteOnlyWhenNotTransmitting) {
  Air air;
  Modulator remote(air.options);
  Ita2Encoder encoder;
  const auto sendRemote = [&](const std::string& text) {
    remote.keyUp();
    for (std::uint8_t c : encoder.encode(text)) remote.send(c);
    remote.keyDown();
    std::vector<float> in(kBlock);
    std::string got;
    while (!remote.idle()) {
      remote.generate(in.data(), kBlock);
      air.block(in.data());
      got += air.controller.forStation(air.now);
    }
    for (int i = 0; i < 20; ++i) {
      air.block();
      got += air.controller.forStation(air.now);
    }
    return got;
  };
  EXPECT_EQ(sendRemote("VOKABC\r\n"), "VOKABC\r\n");
  air.controller.fromStation("x\r");
  air.block();
  ASSERT_TRUE(air.controller.keyed());
  EXPECT_EQ(sendRemote("LOST\r\n"), "");  // under our own carrier
  air.controller.fromStation("RYRY\x04\r");
  for (int i = 0; i < 200 && air.controller.keyed(); ++i) air.block();
  ASSERT_FALSE(air.controller.keyed());
  EXPECT_EQ(sendRemote(".HELP\r\n"), ".HELP\r\n");
}

}  // namespace
}  // namespace vok::rtty
