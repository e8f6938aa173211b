// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/serial_settings.h"

#include <array>
#include <cctype>

#include "base/failure.h"

namespace vok {

namespace {

// A value as the console shows it in a complaint: whole when short, otherwise its start
// and its length, so a field of megabytes still gives a message that can be read.
std::string shown(const std::string& value) {
  // A value of exactly 40 characters is still shown whole; one of 41 shows its first 40, then
  // "..." and (41 characters).
  if (value.size() <= kShownFieldChars) return "\"" + value + "\"";
  return "\"" + value.substr(0, kShownFieldChars) + "...\" (" + std::to_string(value.size()) +
         " characters)";
}

// Never returns, so a check that gives a value can end with a call to it and needs no return after
// it. Fields are counted from 1 in the order of vok232.cfg.
[[noreturn]] void invalid(int field, const char* name, const std::string& value,
                          const std::string& rule) {
  throw Failure(code::kInvalidSettings, "vok232.cfg field " + std::to_string(field) + " (" + name +
                                            ") is " + shown(value) + ": " + rule);
}

int speedOf(const std::string& speed) {
  if (speed.empty()) return 300;
  std::string choices = "use ";
  for (const int s : kLineSpeeds) {
    // The text itself is compared, so "0300" or "300 " is refused although it reads as a listed
    // number.
    if (speed == std::to_string(s)) return s;
    // Nothing goes before the first speed, " or " before the last and a comma before the others.
    // When no speed matches, the loop has run to its end and the list is complete.
    if (s != kLineSpeeds.front()) choices += s == kLineSpeeds.back() ? " or " : ", ";
    choices += std::to_string(s);
  }
  invalid(4, "speed", speed, choices);
}

char parityOf(const std::string& parity) {
  if (parity.empty()) return 'E';
  if (parity.size() == 1) {
    // The cast matters because toupper is undefined for a negative char. The result is upper case,
    // which lets dataBitsOf compare with 'N' alone.
    const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
    if (p == 'N' || p == 'O' || p == 'E' || p == 'M' || p == 'S') return p;
  }
  invalid(5, "parity", parity, "use N, O, E, M or S");
}

int dataBitsOf(const std::string& dataBits, const std::string& parityField, char parity) {
  if (dataBits.empty()) return 7;
  if (dataBits.size() != 1 || dataBits[0] < '5' || dataBits[0] > '8')
    invalid(6, "data bits", dataBits, "use 5, 6, 7 or 8");
  const int bits = dataBits[0] - '0';
  // An empty parity field has become E by now, so "8" with no parity given is refused too, and the
  // message marks that E as the default.
  if (bits == 8 && parity != 'N')
    invalid(6, "data bits", dataBits,
            std::string("8 data bits need parity N, not ") + parity +
                (parityField.empty() ? " (the default)" : ""));
  return bits;
}

// In halves of a bit: 2 is one stop bit, 3 one and a half, 4 two.
int stopBitsTimes2Of(const std::string& stopBits, int speed, int dataBits) {
  // At 300 bits per second this gives 2 (one stop bit); at 110 with 7 data bits 4 (two), and with
  // 5 data bits 3 (one and a half).
  if (stopBits.empty()) {
    if (speed > 110) return 2;
    return dataBits == 5 ? 3 : 4;
  }
  if (stopBits == "1") return 2;
  if (stopBits == "1.5") return 3;
  if (stopBits == "2") return 4;
  invalid(7, "stop bits", stopBits, "use 1, 1.5 or 2");
}

}  // namespace

std::string serialDevice(const std::string& port) {
  if (port.empty() || port == "1") return "/dev/ttyS0";
  if (port == "2") return "/dev/ttyS1";
  if (port.front() == '/') {
    // Looked for anywhere in the path, so the example's port gets advice on the whole file rather
    // than being taken as a device.
    if (port.find(kExamplePort) != std::string::npos)
      invalid(3, "port", port,
              "vok232.cfg is still the installed example; put your controller's serial "
              "device here (ls -l /dev/serial/by-id/ lists them), and your callsign and "
              "the line's settings in the other fields");
    if (port.size() > kMaxDevicePathChars)
      invalid(3, "port", port,
              "a device path has at most " + std::to_string(kMaxDevicePathChars) + " characters");
    return port;
  }
  invalid(3, "port", port, "use 1, 2 or a device path such as /dev/ttyUSB0");
}

void checkCallsign(const std::string& callsign) {
  if (callsign.empty() || callsign.size() > kMaxCallsignChars)
    invalid(
        1, "callsign", callsign,
        "give the station's callsign, 1 to " + std::to_string(kMaxCallsignChars) + " characters");
}

// The order matters: the data bits are checked against the parity already read, and the default
// stop bits depend on the final speed and data bits.
SerialSettings serialSettingsFrom(const StationConfig& config) {
  SerialSettings s;
  s.device = serialDevice(config.port);
  s.speed = speedOf(config.speed);
  s.parity = parityOf(config.parity);
  s.dataBits = dataBitsOf(config.dataBits, config.parity, s.parity);
  s.stopBitsTimes2 = stopBitsTimes2Of(config.stopBits, s.speed, s.dataBits);
  return s;
}

}  // namespace vok
