// SPDX-License-Identifier: GPL-3.0-or-later
// The station's receive ring of a PARMRK line (see serial.h for how the kernel marks
// damaged characters and breaks).
#pragma once

#include <array>
#include <cstddef>

#include "platform/serial.h"

namespace vok {

// The station's receive ring, fed with the bytes the kernel delivers from a PARMRK line.
// A mark split across two reads is decoded as one.
class ReceiveRing {
 public:
  // Decodes `n` bytes as read and puts the characters in the ring; characters that
  // find it full are lost and make the next readChar fail. Never fails.
  void take(const unsigned char* bytes, std::size_t n);

  // Characters waiting, 0 to kReceiveRingSize.
  std::size_t size() const { return count_; }
  // Room left, in characters; reading this many bytes can never overflow the ring.
  std::size_t room() const { return slots_.size() - count_; }
  // Characters were lost before they reached the ring: the next readChar fails.
  void markLost() { lost_ = true; }

  // Removes and returns the oldest character. Fails with 69 once after characters were
  // lost, and with 57 once when the oldest character is damaged; neither removes
  // anything. A damaged character is delivered with its top bit set. Fails with 5 when
  // the ring is empty.
  unsigned char readChar();

 private:
  void put(unsigned char byte, bool damaged);

  struct Slot {
    unsigned char byte;
    bool damaged;  // not yet reported
  };
  enum class Mark { None, Escape, Error };  // after \377, after \377 \0

  std::array<Slot, kReceiveRingSize> slots_{};
  std::size_t head_ = 0;   // index of the oldest character
  std::size_t count_ = 0;  // characters waiting
  bool lost_ = false;      // characters were lost since the last read
  Mark mark_ = Mark::None;
};

}  // namespace vok
