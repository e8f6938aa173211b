// SPDX-License-Identifier: GPL-3.0-or-later
// The station's serial port on a POSIX terminal device: it holds the one open
// PosixSerial and tells the waiter which line to wait on.
#pragma once

#include <memory>

#include "platform/posix/serial.h"
#include "platform/posix/waiter.h"
#include "platform/serial.h"

namespace vok {

class PosixSerialPort : public SerialPort {
 public:
  explicit PosixSerialPort(PosixWaiter& waiter) : waiter_(waiter) {}
  ~PosixSerialPort() override { close(); }

  SerialLine& open(const SerialSettings& settings) override;
  void close() override;
  std::string lockNote() const override { return line_ ? line_->lockNote() : std::string(); }

 private:
  PosixWaiter& waiter_;
  std::unique_ptr<PosixSerial> line_;  // null while closed
};

}  // namespace vok
