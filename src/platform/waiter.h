// How the station passes time. Both calls sleep rather than spin, and both fill the
// serial receive ring with whatever arrives meanwhile.
#pragma once

#include <cstdint>

namespace vok {

// The wait of a loop pass that found neither a key nor a character, in milliseconds.
// 35000 passes then last about three minutes and 20000 about a hundred seconds.
inline constexpr int kPassPauseMs = 5;

class Waiter {
 public:
  virtual ~Waiter() = default;

  // Sleeps for about `ticks` timer ticks, or less; the caller checks the clock again.
  virtual void sleepTicks(std::uint32_t ticks) = 0;

  // Sleeps at most kPassPauseMs, returning early when a key or a character arrives.
  virtual void pausePass() = 0;
};

}  // namespace vok
