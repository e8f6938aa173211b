/*
 * Converts text for display and pushes it to the descriptor until every byte is taken, a stop is
 * requested or the output fails.
 */
#include "platform/posix_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/glyphs.h"
#include "platform/terminal.h"

namespace vok {

void PosixScreen::clear() {
  lastWasCR_ = false;
  write("\x1b[H\x1b[2J");
}

void PosixScreen::print(const std::string& text) { write(toDisplay(text, lastWasCR_)); }

void PosixScreen::printLine(const std::string& text) {
  std::string out = toDisplay(text, lastWasCR_);
  out += "\r\n";
  // The line end added here is complete, so a line feed opening the next text counts as a new
  // line.
  lastWasCR_ = false;
  write(out);
}

void PosixScreen::write(std::string_view bytes) {
  while (!bytes.empty() && !gone_) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (stopRequested()) return;  // a blocked terminal must not hold up the stop
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking: wait until it takes more.
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno == EINTR && stopRequested()) return;
      continue;
    }
    // Any other error, or a write that takes nothing, drops the rest and whatever is written while
    // gone_ stays set.
    gone_ = true;
  }
}

}  // namespace vok
