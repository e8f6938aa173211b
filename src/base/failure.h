// SPDX-License-Identifier: GPL-3.0-or-later
// A failure: the numbered code of the station's failure table, the step it arose at,
// and, where the platform knows it, a sentence saying what exactly was wrong. The codes
// are below, each with its meaning; the error trap (errors/error_trap.h) says what the
// station does on each.
#pragma once

#include <stdexcept>
#include <string>

#include "base/location.h"

namespace vok {

namespace code {
inline constexpr int kBadRequest = 5;          // a request the operation cannot carry out
inline constexpr int kOutOfMemory = 7;         // out of memory
inline constexpr int kDeviceTimeout = 24;      // device time-out (the handshake lines)
inline constexpr int kDeviceFault = 25;        // device fault
inline constexpr int kBadFileName = 52;        // bad file name or number
inline constexpr int kFileNotFound = 53;       // file not found
inline constexpr int kDeviceIO = 57;           // device I/O error: damaged character, disk fault
inline constexpr int kDiskFull = 61;           // disk full (a file too large counts as full)
inline constexpr int kPastEnd = 62;            // input past end of file
inline constexpr int kInvalidSettings = 64;    // invalid serial settings in vok232.cfg
inline constexpr int kDeviceUnavailable = 68;  // device unavailable
inline constexpr int kBufferOverflow = 69;     // receive buffer overflow
inline constexpr int kPermissionDenied = 70;   // permission denied
inline constexpr int kPathAccess = 75;         // path or file access error: not a file to read
inline constexpr int kPathNotFound = 76;       // path not found: a path through a non-directory
}  // namespace code

class Failure : public std::runtime_error {
 public:
  explicit Failure(int failureCode, std::string what = {}, Location where = Location::Unset)
      : std::runtime_error(what.empty() ? "failure " + std::to_string(failureCode) : what),
        code(failureCode),
        location(where),
        detail(std::move(what)) {}

  int code;
  Location location;      // Unset: the station's current step is used
  std::string detail;     // what exactly was wrong, for fatal messages; may be empty
  bool lineLost = false;  // the serial line went away (hang-up, device gone): see lineLostFailure
};

// The serial line to the controller went away: the device hung up or vanished. Code 68
// (device unavailable); the trap waits for the device to return instead of ending.
inline Failure lineLostFailure(const std::string& device, const std::string& why) {
  Failure f(code::kDeviceUnavailable, "serial device " + device + " " + why);
  f.lineLost = true;
  return f;
}

// Maps an errno value from a file operation to the failure code.
int fileFailureCode(int err);

}  // namespace vok
