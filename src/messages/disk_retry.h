// A disk step that fails with a device I/O error (57) is made again, a few times;
// after that its failure goes on to the trap, which reports it and shuts down.
#pragma once

#include "base/failure.h"

namespace vok {

inline constexpr int kDiskAttempts = 3;

template <typename Step>
auto withDiskRetry(Step step) -> decltype(step()) {
  for (int attempt = 1;; ++attempt) {
    try {
      return step();
    } catch (const Failure& f) {
      if (f.code != code::kDeviceIO || attempt >= kDiskAttempts) throw;
    }
  }
}

}  // namespace vok
