// SPDX-License-Identifier: GPL-3.0-or-later
// The pause of the station's wait loops (title screen, idle monitor, command wait,
// upload, refused upload, page wait, chat). Each pass of such a loop reads a key and
// drains the receive ring; a pass that found nothing pauses here.
//
// Passes are time: a pass lasts kPassNanos, so 35000 passes are about three minutes and
// 20000 about a hundred seconds. A pause blocks until a key or a character may have come
// or the loop's next deadline, in one wait (Waiter::awaitInput), and then counts the
// passes that went by. A loop that tests a count for a limit at the start of each pass
// (count, then `++count == limit`) pauses with both: the pause adds the passes that went
// by beyond the one the loop counts next, but never so many that the loop's next count
// would step past the limit, so a limit is reached exactly however long the wait.
// A pause that ends early because input came ends its pass: the loop's next count is
// that pass.
#pragma once

#include <cstdint>

#include "platform/waiter.h"

namespace vok {

// The span of one loop pass, in nanoseconds.
inline constexpr std::uint64_t kPassNanos = 5000000;

class LoopPause {
 public:
  // One for each run of a loop: it carries the part of a pass spent in earlier pauses.
  explicit LoopPause(Waiter& waiter) : waiter_(waiter) {}

  // Pauses until input may be waiting; the loop has no count.
  void pause();

  // Pauses until input may be waiting or until `count`, counted on at the start of the
  // loop's next pass, reaches `limit`. Adds to `count` the passes that went by, less the
  // one the loop counts next, and at most one short of `limit`. (A count already past
  // its limit wraps round to it only after 2^32 passes, as a 32-bit count does.)
  void pause(std::uint32_t& count, std::uint32_t limit);

 private:
  Waiter& waiter_;
  std::uint64_t spent_ = 0;  // nanoseconds of the current pass spent in earlier pauses
};

}  // namespace vok
