// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/line_settings.h"

#include <array>
#include <string>

#include "base/failure.h"
#include "terminal/terminal.h"

namespace vok {

namespace {

speed_t speedConstant(int speed) {
  // The termios constant of each of kLineSpeeds, in its order.
  static constexpr std::array<speed_t, kLineSpeeds.size()> kConstants{
      B75, B110, B150, B300, B600, B1200, B1800, B2400, B4800, B9600, B19200};
  for (std::size_t i = 0; i < kLineSpeeds.size(); ++i)
    if (kLineSpeeds[i] == speed) return kConstants[i];
  throw Failure(code::kInvalidSettings,
                "no line speed of " + std::to_string(speed) + " bits per second");
}

}  // namespace

termios lineTermios(const SerialSettings& settings, const termios& base) {
  termios t = base;
  // Raw input: no translation, no software flow control, no signals from the line.
  // IGNBRK and BRKINT off with PARMRK on: a break arrives as \377 \0 \0. INPCK only with
  // parity N, where no parity error can occur, so that framing errors are marked while
  // parity errors never are.
  setRawInput(t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | IGNPAR | INPCK | IUCLC | IXANY | IMAXBEL | IUTF8);
  t.c_iflag |= PARMRK;
  if (settings.parity == 'N') t.c_iflag |= INPCK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK | ECHOCTL | ECHOPRT | ECHOKE | TOSTOP);

  t.c_cflag &= ~static_cast<tcflag_t>(kFrameBits | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  switch (settings.dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  switch (settings.parity) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':  // the parity bit always 1
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':  // the parity bit always 0
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // termios knows only one or two stop bits (CSTOPB). A UART set to two stop bits sends
  // one and a half with 5 data bits, so 1.5 and 2 both map to CSTOPB.
  if (settings.stopBitsTimes2 > 2) t.c_cflag |= CSTOPB;

  // VMIN 1: with VMIN 0 a read of an empty line would return 0, which is how a hang-up
  // reads. The descriptor is non-blocking, so an empty line gives EAGAIN instead.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t speed = speedConstant(settings.speed);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

}  // namespace vok
