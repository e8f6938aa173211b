// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/screen.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/glyphs.h"
#include "terminal/terminal.h"

namespace vok {

// Text is converted for display, its line ends are folded to suit the output, and the bytes are
// written until all are taken, a stop interrupts or the output fails. The kind of output is
// settled once, here, so a later change to the terminal's modes goes unnoticed.
PosixScreen::PosixScreen(int fd) : fd_(fd) {
  termios t{};
  terminal_ = ::isatty(fd) != 0;
  terminalAddsCR_ =
      terminal_ && tcgetattr(fd, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR);
}

void PosixScreen::clear() {
  lastWasCR_ = false;
  if (terminal_) write("\x1b[H\x1b[2J");  // a file or a journal keeps every screen
}

void PosixScreen::print(const std::string& text) { write(toDisplay(text, lastWasCR_)); }

void PosixScreen::printLine(const std::string& text) {
  std::string out = toDisplay(text, lastWasCR_);
  out += "\r\n";
  lastWasCR_ = false;
  write(out);
}

void PosixScreen::write(std::string_view text) {
  std::string folded;
  if (terminalAddsCR_ || !terminal_) {
    folded.reserve(text.size());
    // Only a CR directly before LF goes: "a\r\r\nb" becomes "a\r\nb", and a CR ending the text
    // stays.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) folded += text[i];
    // text now views folded, which must therefore outlive this block.
    text = folded;
  }
  std::string_view bytes = text;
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
      // There is no time limit; after any other outcome the next write shows whether the output
      // still works.
      if (poll(&p, 1, -1) < 0 && errno == EINTR && stopRequested()) return;
      continue;
    }
    gone_ = true;
  }
}

}  // namespace vok
