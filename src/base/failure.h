// A failure: the numbered code of the station's failure table, the step it arose at,
// and, where the platform knows it, a sentence saying what exactly was wrong.
//
//   5  request the operation cannot carry out    57 device I/O error (damaged character, disk
//   fault) 7  out of memory                              61 disk full
//  24  device time-out (handshake line)           62 input past end of file
//  25  device fault                               64 bad file name (also invalid serial settings)
//  52  bad file name or number                    68 device unavailable
//  53  file not found                             69 receive buffer overflow
//  70  permission denied                          71 disk not ready
//  72  disk media error                           75 path or file access error
//  76  path not found
#pragma once

#include <stdexcept>
#include <string>

#include "base/location.h"

namespace vok {

namespace code {
inline constexpr int kBadRequest = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileName = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIO = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kPastEnd = 62;
inline constexpr int kBadName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kBufferOverflow = 69;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathAccess = 75;
}  // namespace code

class Failure : public std::runtime_error {
 public:
  explicit Failure(int failureCode, std::string what = {}, Location where = Location::Unset)
      : std::runtime_error(what.empty() ? "failure " + std::to_string(failureCode) : what),
        code(failureCode),
        location(where),
        detail(std::move(what)) {}

  int code;
  Location location;   // Unset: the station's current step is used
  std::string detail;  // what exactly was wrong, for fatal messages; may be empty
};

// Maps an errno value from a file operation to the failure code.
int fileFailureCode(int err);

}  // namespace vok
