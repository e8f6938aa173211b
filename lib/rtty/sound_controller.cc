// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/sound_controller.h"

namespace vok::rtty {

// Joins the controller core, the encoder, the modulator and the receiver into one half-duplex
// controller. Station bytes pass through the core, whose events fill the modulator's queue; each
// audio block drains that queue and feeds the receiver, whose text returns to the core.
SoundController::SoundController(const ModemOptions& options, std::size_t bufferMax)
    : bufferMax_(bufferMax),
      core_({0, nullptr}),
      encoder_(options.figures),
      modulator_(options),
      receiver_(options) {}

std::size_t SoundController::room() const {
  // A byte of the station's becomes at most two codes: its shift and itself.
  const std::size_t used = modulator_.queuedCodes();
  // With 64 codes allowed and 10 queued, 54 / 2 gives 27 bytes; a single free code gives 0, since
  // a byte may need two.
  return used >= bufferMax_ ? 0 : (bufferMax_ - used) / 2;
}

std::vector<StationEvent> SoundController::fromStation(std::string_view bytes) {
  std::vector<StationEvent> events = core_.fromStation(bytes);
  std::vector<std::uint8_t> codes;
  for (const StationEvent& event : events) {
    switch (event.kind) {
      case StationEvent::Kind::keyUp:
        encoder_.resetCase();
        modulator_.keyUp();
        break;
      case StationEvent::Kind::air:
        codes.clear();
        encoder_.encode(event.text, codes);
        for (std::uint8_t code : codes) modulator_.send(code);
        break;
      case StationEvent::Kind::keyDown:
        modulator_.keyDown();
        break;
      case StationEvent::Kind::command:
      case StationEvent::Kind::pause:
      case StationEvent::Kind::restart:
        break;
    }
  }
  return events;
}

void SoundController::audio(const float* heard, float* sent, std::size_t n, TimePoint now) {
  // The state is taken on both sides of generate(), so a block in which the carrier rises or drops
  // is muted as a whole.
  const bool keyedBefore = modulator_.keyed();
  modulator_.generate(sent, n);
  const std::string text = receiver_.hear(heard, n, keyedBefore || modulator_.keyed());
  if (!text.empty()) lostHeard_ += core_.fromAir(text, now);
}

}  // namespace vok::rtty
