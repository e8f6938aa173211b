// SPDX-License-Identifier: GPL-3.0-or-later
// The station's screen on standard output.
//
// How it works: text goes through toDisplay (base/glyphs.h), so control bytes other than the
// line ends, backspace, tab and bell, and bytes 127 to 255, appear as their PC glyphs in
// UTF-8 and never drive the terminal. Each call writes its bytes at once with write(2),
// retrying partial writes, so nothing lingers in a buffer. Whether the last byte printed
// was a carriage return is kept, so a line feed that follows it in the next call adds
// no second line. A line end is CR LF; on a terminal that turns LF into CR LF itself
// (OPOST and ONLCR, as the console keeps them), it is written as LF alone. When the
// output is not a terminal (a file, a pipe, a journal), lines end in LF alone and
// clearing the screen writes nothing, so the log reads as plain text.
//
// Failures: none reach the station. The screen is only the station's log: when the
// terminal or pipe behind it is gone (EIO, EPIPE, ...), the screen goes quiet and the
// mailbox goes on. A stop signal that interrupts a blocked write drops the rest of that
// text, so a stuck terminal cannot hold up the stop; the keyboard and the waiter then
// throw StopRequested, the screen never does (main still prints its last line with it).
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace vok {

class PosixScreen : public Screen {
 public:
  // Writes to fd (standard output unless a test gives another).
  explicit PosixScreen(int fd = 1);

  // Homes the cursor and clears the screen (on a terminal only).
  void clear() override;
  void print(const std::string& text) override;
  // The text, then a line end.
  void printLine(const std::string& text) override;

  // False once a write has failed; nothing more is written.
  bool working() const { return !gone_; }

 private:
  void write(std::string_view bytes);

  int fd_;
  bool terminal_ = false;        // fd is a terminal, not a file or a pipe
  bool terminalAddsCR_ = false;  // the terminal writes LF as CR LF
  bool lastWasCR_ = false;
  bool gone_ = false;
};

}  // namespace vok
