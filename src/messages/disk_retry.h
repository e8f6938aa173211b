// SPDX-License-Identifier: GPL-3.0-or-later
// A disk step that fails with a device I/O error (57) is made again, a few times;
// after that its failure goes on to the trap, which reports it and shuts down.
#pragma once

#include <string>

#include "base/failure.h"

namespace vok {

// What a full or write-protected disk (61, 70) means to the remote, in a reply.
inline std::string diskTrouble(int failureCode) {
  return failureCode == code::kDiskFull ? "the disk is full"
                                        : "the disk or the file is write-protected";
}

// True for the disk's troubles that a command from the air answers with a reply.
inline bool isDiskTrouble(int failureCode) {
  return failureCode == code::kDiskFull || failureCode == code::kPermissionDenied;
}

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
