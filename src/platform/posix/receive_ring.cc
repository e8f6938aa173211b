// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/receive_ring.h"

#include "base/failure.h"

namespace vok {

// Received bytes enter through take, which decodes the kernel's marks one byte at a time and hands
// each resulting character to a circular queue. readChar empties that queue from its oldest end.
// Loss and damage are only noted on arrival; they surface as exceptions when a character is asked
// for.
void ReceiveRing::put(unsigned char byte, bool damaged) {
  if (count_ == slots_.size()) {
    lost_ = true;
    return;
  }
  if (damaged) byte = static_cast<unsigned char>(byte | 0x80);
  // With 512 slots, head_ 510 and count_ 3, the new character wraps round to slot 1.
  slots_[(head_ + count_) % slots_.size()] = Slot{byte, damaged};
  ++count_;
}

void ReceiveRing::take(const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = bytes[i];
    switch (mark_) {
      case Mark::None:
        if (b == 0xFF) {
          mark_ = Mark::Escape;
        } else {
          put(b, false);
        }
        break;
      case Mark::Escape:
        if (b == 0xFF) {  // \377 \377: a real \377
          put(b, false);
          mark_ = Mark::None;
        } else if (b == 0x00) {  // \377 \0 <byte>: <byte> is damaged
          mark_ = Mark::Error;
        } else {  // not a mark the kernel makes; keep both bytes as they came
          put(0xFF, false);
          put(b, false);
          mark_ = Mark::None;
        }
        break;
      case Mark::Error:
        // A break, \377 \0 \0, ends here with b 0 and is stored as 0x80.
        put(b, true);
        mark_ = Mark::None;
        break;
    }
  }
}

unsigned char ReceiveRing::readChar() {
  if (lost_) {
    lost_ = false;
    throw Failure(code::kBufferOverflow, "the receive ring of 512 characters overflowed");
  }
  if (count_ == 0) throw Failure(code::kBadRequest, "no received character is waiting");
  Slot& oldest = slots_[head_];
  // Clearing the flag without moving head_ lets the next call return this same character.
  if (oldest.damaged) {
    oldest.damaged = false;
    throw Failure(code::kDeviceIO, "a character arrived damaged (framing error or break)");
  }
  head_ = (head_ + 1) % slots_.size();
  --count_;
  return oldest.byte;
}

}  // namespace vok
