// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/loop_pause.h"

#include <algorithm>

namespace vok {

void LoopPause::pause() { waiter_.awaitInput(kNoDeadline); }

void LoopPause::pause(std::uint32_t& count, std::uint32_t limit) {
  // Counts still to come before the limit, this loop's next one included (at least 1).
  const std::uint32_t toLimit = limit - count;
  const std::uint64_t budget = std::uint64_t{toLimit} * kPassNanos - spent_;
  const std::uint64_t spent = spent_ + waiter_.awaitInput(budget);
  const std::uint64_t passes = spent / kPassNanos;
  if (passes == 0) {
    spent_ = 0;  // input came: the loop's next count ends this pass
    return;
  }
  // The first pass that went by is the one the loop counts next.
  count += static_cast<std::uint32_t>(std::min<std::uint64_t>(passes - 1, toLimit - 1));
  spent_ = spent % kPassNanos;
}

}  // namespace vok
