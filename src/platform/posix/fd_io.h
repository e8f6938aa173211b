// SPDX-License-Identifier: GPL-3.0-or-later
// The two writes of a file that are all or nothing, shared by the message files and the
// session log: write every byte, and cut a file back after a write that failed.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vok {

// Writes all of `size` bytes, retrying interrupted and partial writes. Returns 0 or the
// errno of the write that failed (EIO for a write that took nothing).
int writeFully(int fd, const char* p, std::size_t size);

// Cuts the file back to `length` bytes, retrying an interrupted truncate. Returns 0 or
// the errno.
int cutTo(int fd, off_t length);

}  // namespace vok
