// SPDX-License-Identifier: GPL-3.0-or-later
// One record of the write-stamping library (write_stamp.cc), as station_timing reads it.
#pragma once

#include <cstdint>

namespace vok::bench {

struct WriteStamp {
  std::int64_t nanos;       // CLOCK_MONOTONIC just before the write call
  std::int32_t result;      // what write returned
  std::int32_t error;       // its errno when it returned -1, else 0
  std::uint32_t firstByte;  // the first byte it was given
  std::uint32_t reserved;
};
static_assert(sizeof(WriteStamp) == 24);

}  // namespace vok::bench
