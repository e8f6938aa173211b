// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY transmitter's audio: ITA2 codes in, AFSK samples out.
//
// How it works: the caller queues what to send in order: key-up, codes, key-down. A
// key-up turns the carrier on; the modulator then sends mark for `preamble` seconds and
// a LTRS, so the far receiver has found the carrier and the letters case before the
// text. Each code goes out as one start bit (space), five data bits (first bit of the
// code first, mark for 1) and the stop bits (mark). While the carrier is on and the
// queue has no code, LTRS goes out as idle. A key-down takes effect only when it comes
// to the front of the queue, after the character before it has ended: the carrier then
// drops and the samples are silence. The tone is phase-continuous; bit edges fall on
// the nearest sample of their exact time, so bit lengths never drift.
//
// Nothing here fails; a code queued while the carrier is off turns it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "rtty/modem_options.h"

namespace vok::rtty {

class Modulator {
 public:
  explicit Modulator(const ModemOptions& options, double preamble = 0.2);

  void keyUp() { queue_.push_back(kKeyUp); }
  void send(std::uint8_t code) {
    queue_.push_back(code & 31);
    ++queuedCodes_;
  }
  void keyDown() { queue_.push_back(kKeyDown); }
  // Takes back the key-down last queued, if it has not yet come to the front, so that
  // what is queued next goes out on the same carrier; false when there is none.
  bool holdCarrier() {
    if (queue_.empty() || queue_.back() != kKeyDown) return false;
    queue_.pop_back();
    return true;
  }

  // Writes the next n samples (in [-1, 1]) to out.
  void generate(float* out, std::size_t n);

  // Whether the carrier is on after the samples generated so far.
  bool keyed() const { return keyed_; }
  // Codes queued and not yet begun.
  std::size_t queuedCodes() const { return queuedCodes_; }
  // Whether nothing is queued and the carrier is off.
  bool idle() const { return !keyed_ && queue_.empty(); }
  // Samples written since the start.
  std::uint64_t samplesWritten() const { return sample_; }

 private:
  static constexpr int kKeyUp = 100;
  static constexpr int kKeyDown = 101;

  // Takes the queue's front while no element is in progress.
  void startNext();
  void startCharacter(std::uint8_t code);

  ModemOptions options_;
  double preamble_;        // seconds of mark after a key-up
  std::deque<int> queue_;  // codes, kKeyUp and kKeyDown in order
  std::size_t queuedCodes_ = 0;
  bool keyed_ = false;
  double phase_ = 0;          // radians of the tone
  std::uint64_t sample_ = 0;  // the next sample's number
  // The element in progress: up to 8 bits (start, 5 data, stop) and their ends in
  // exact sample time.
  int bits_[7] = {};
  int bitCount_ = 0;
  int bit_ = 0;              // the bit being sent
  double elementStart_ = 0;  // exact sample time where the element began
  double bitEnds_[7] = {};   // exact sample time of each bit's end
  bool busy_ = false;        // an element is in progress
};

}  // namespace vok::rtty
