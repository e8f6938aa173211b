// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/failure.h"

#include <cerrno>

namespace vok {

// A stateless switch from errno to the station's codes: several values share one code, and a value
// with no case, such as EIO or 0, comes out as kDeviceIO.
int fileFailureCode(int err) {
  switch (err) {
    case ENOENT:
      return code::kFileNotFound;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return code::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return code::kPermissionDenied;
    case ENAMETOOLONG:
    case EINVAL:
      return code::kBadFileName;
    case ENOTDIR:
      return code::kPathNotFound;
    case ENOMEM:
      return code::kOutOfMemory;
    case EISDIR:
      return code::kFileNotFound;
    default:
      return code::kDeviceIO;
  }
}

}  // namespace vok
