// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/serial_port.h"

namespace vok {

SerialLine& PosixSerialPort::open(const SerialSettings& settings) {
  close();
  line_ = PosixSerial::open(settings);
  waiter_.setSerial(line_.get());
  return *line_;
}

void PosixSerialPort::close() {
  // The waiter was given a bare pointer, so it must forget the line before reset() destroys it.
  waiter_.setSerial(nullptr);
  line_.reset();
}

}  // namespace vok
