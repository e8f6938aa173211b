// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/serial_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/failure.h"

namespace vok {
namespace {

// port, speed, parity, data bits, stop bits; callsign and name do not matter here.
StationConfig line(const char* port, const char* speed, const char* parity, const char* dataBits,
                   const char* stopBits) {
  return StationConfig{"W1AW", "Hiram", port, speed, parity, dataBits, stopBits};
}

// The last argument is twice the number of stop bits, so that 1.5 fits an int: "1" gives 2, "1.5"
// gives 3 and "2" gives 4.
SerialSettings settings(const char* device, int speed, char parity, int dataBits,
                        int stopBitsTimes2) {
  return SerialSettings{device, speed, parity, dataBits, stopBitsTimes2};
}

// One row of a table: the fields as text, and the settings serialSettingsFrom must make of them.
struct ValidCase {
  StationConfig config;
  SerialSettings expected;
};

TEST(SerialSettings, TakesEveryValidValue) {
  // A vector and not an array, because the two loops below append rows before the checks run.
  // Ports "1" and "2" stand for /dev/ttyS0 and /dev/ttyS1, counted from zero; a device path comes
  // through unchanged.
  std::vector<ValidCase> cases = {
      {line("1", "1200", "E", "7", "1"), settings("/dev/ttyS0", 1200, 'E', 7, 2)},
      {line("2", "1200", "E", "7", "1"), settings("/dev/ttyS1", 1200, 'E', 7, 2)},
      {line("/dev/ttyUSB0", "1200", "E", "7", "1"), settings("/dev/ttyUSB0", 1200, 'E', 7, 2)},
      {line("/dev/serial/by-id/usb-FTDI-if00", "1200", "E", "7", "1"),
       settings("/dev/serial/by-id/usb-FTDI-if00", 1200, 'E', 7, 2)},
      {line("1", "1200", "E", "7", "1.5"), settings("/dev/ttyS0", 1200, 'E', 7, 3)},
      {line("1", "1200", "E", "7", "2"), settings("/dev/ttyS0", 1200, 'E', 7, 4)},
      {line("1", "1200", "N", "8", "1"), settings("/dev/ttyS0", 1200, 'N', 8, 2)},
      {line("1", "1200", "N", "5", "1"), settings("/dev/ttyS0", 1200, 'N', 5, 2)},
      {line("1", "1200", "O", "6", "1"), settings("/dev/ttyS0", 1200, 'O', 6, 2)},
  };
  // Stop bits are given as "1" here, so 75 and 110 also expect 2. Left empty, they would take the
  // default for slow lines, 4.
  for (int speed : {75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200}) {
    const std::string text = std::to_string(speed);
    cases.push_back(
        {line("1", text.c_str(), "E", "7", "1"), settings("/dev/ttyS0", speed, 'E', 7, 2)});
  }
  // Both cases of each letter are taken, and the result holds the upper-case one: "n" gives 'N'.
  // Looping over a std::string leaves out the terminating zero that a bare literal would add as an
  // eleventh letter. Seven data bits are used because eight are refused with any parity but N.
  for (char parity : std::string("NOEMSnoems")) {
    const std::string text(1, parity);
    const char upper = static_cast<char>(std::toupper(parity));
    cases.push_back(
        {line("1", "1200", text.c_str(), "7", "1"), settings("/dev/ttyS0", 1200, upper, 7, 2)});
  }
  for (const ValidCase& c : cases) {
    // The rows share one check, so the trace tells which one failed.
    SCOPED_TRACE(c.config.port + " " + c.config.speed + " " + c.config.parity + " " +
                 c.config.dataBits + " " + c.config.stopBits);
    EXPECT_EQ(serialSettingsFrom(c.config), c.expected);
  }
}

TEST(SerialSettings, EmptyFieldsTakeTheDefaults) {
  // The first row shows the defaults: port 1, 300 bits per second, parity E, 7 data bits. The stop
  // bits then follow from the speed and data bits in force, given or default. The rows with 5 data
  // bits show that both conditions count: 110 gives 3 (1.5 stop bits), 300 gives 2. In the last
  // row a given "1" stands, although 110 would default to 4.
  const ValidCase cases[] = {
      {line("", "", "", "", ""), settings("/dev/ttyS0", 300, 'E', 7, 2)},
      {line("2", "", "N", "8", "2"), settings("/dev/ttyS1", 300, 'N', 8, 4)},
      // Stop bits: 2 at 110 bits per second and below, 1.5 when there are also 5 data bits.
      {line("1", "150", "E", "7", ""), settings("/dev/ttyS0", 150, 'E', 7, 2)},
      {line("1", "110", "E", "7", ""), settings("/dev/ttyS0", 110, 'E', 7, 4)},
      {line("1", "75", "E", "6", ""), settings("/dev/ttyS0", 75, 'E', 6, 4)},
      {line("1", "110", "E", "5", ""), settings("/dev/ttyS0", 110, 'E', 5, 3)},
      {line("1", "300", "E", "5", ""), settings("/dev/ttyS0", 300, 'E', 5, 2)},
      {line("1", "110", "E", "7", "1"), settings("/dev/ttyS0", 110, 'E', 7, 2)},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.config.speed + " " + c.config.dataBits);
    EXPECT_EQ(serialSettingsFrom(c.config), c.expected);
  }
}

TEST(SerialSettings, InvalidValuesFailWith64NamingFieldValueAndRule) {
  // Fields are matched as text, not by their numeric value: "0300" and "1.0" are refused although
  // 300 and 1 are valid, and so is "Even" although "E" is. Field numbers count from the callsign
  // as 1, which makes the port 3. The rows with 8 data bits hold values that are valid alone and
  // fail together; the complaint goes to field 6, shows the parity in upper case and says when it
  // was the default.
  const struct {
    StationConfig config;
    const char* detail;
  } cases[] = {
      {line("3", "1200", "E", "7", "1"),
       "vok232.cfg field 3 (port) is \"3\": use 1, 2 or a device path such as /dev/ttyUSB0"},
      {line("COM1", "1200", "E", "7", "1"),
       "vok232.cfg field 3 (port) is \"COM1\": use 1, 2 or a device path such as /dev/ttyUSB0"},
      {line("dev/ttyUSB0", "1200", "E", "7", "1"),
       "vok232.cfg field 3 (port) is \"dev/ttyUSB0\": use 1, 2 or a device path such as "
       "/dev/ttyUSB0"},
      {line("1", "301", "E", "7", "1"),
       "vok232.cfg field 4 (speed) is \"301\": use 75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, "
       "9600 or "
       "19200"},
      {line("1", "0300", "E", "7", "1"),
       "vok232.cfg field 4 (speed) is \"0300\": use 75, 110, 150, 300, 600, 1200, 1800, 2400, "
       "4800, 9600 or "
       "19200"},
      {line("1", "38400", "E", "7", "1"),
       "vok232.cfg field 4 (speed) is \"38400\": use 75, 110, 150, 300, 600, 1200, 1800, 2400, "
       "4800, 9600 or "
       "19200"},
      {line("1", "1200", "X", "7", "1"),
       "vok232.cfg field 5 (parity) is \"X\": use N, O, E, M or S"},
      {line("1", "1200", "Even", "7", "1"),
       "vok232.cfg field 5 (parity) is \"Even\": use N, O, E, M or S"},
      {line("1", "1200", "E", "4", "1"),
       "vok232.cfg field 6 (data bits) is \"4\": use 5, 6, 7 or 8"},
      {line("1", "1200", "E", "9", "1"),
       "vok232.cfg field 6 (data bits) is \"9\": use 5, 6, 7 or 8"},
      {line("1", "1200", "E", "7\t", "1"),
       "vok232.cfg field 6 (data bits) is \"7\t\": use 5, 6, 7 or 8"},
      {line("1", "1200", "E", "8", "1"),
       "vok232.cfg field 6 (data bits) is \"8\": 8 data bits need parity N, not E"},
      {line("1", "1200", "m", "8", "1"),
       "vok232.cfg field 6 (data bits) is \"8\": 8 data bits need parity N, not M"},
      {line("1", "1200", "", "8", "1"),
       "vok232.cfg field 6 (data bits) is \"8\": 8 data bits need parity N, not E (the default)"},
      {line("1", "1200", "E", "7", "3"),
       "vok232.cfg field 7 (stop bits) is \"3\": use 1, 1.5 or 2"},
      {line("1", "1200", "E", "7", "1.0"),
       "vok232.cfg field 7 (stop bits) is \"1.0\": use 1, 1.5 or 2"},
  };
  for (const auto& c : cases) {
    try {
      serialSettingsFrom(c.config);
      // Reached when nothing was thrown. It does not end the test, so the remaining rows still
      // run. An exception of another type is not caught below and would fail the whole test.
      ADD_FAILURE() << "no failure for " << c.detail;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, code::kInvalidSettings);
      EXPECT_EQ(f.detail, c.detail);
    }
  }
}

TEST(SerialSettings, CallsignMustBeGivenAndOfReadableLength) {
  // These and the table below probe both ends of the range: "K" has 1 character, "VE3/W1AW/MM1"
  // has 12, and "VE3/W1AW/MM12" has 13 and fails.
  EXPECT_NO_THROW(checkCallsign("W1AW"));
  EXPECT_NO_THROW(checkCallsign("K"));
  EXPECT_NO_THROW(checkCallsign("VE3/W1AW/MM1"));
  const struct {
    std::string callsign;
    // Null where the exact text is not compared; such a row checks the code and the length of the
    // complaint.
    const char* detail;
  } cases[] = {
      {"",
       "vok232.cfg field 1 (callsign) is \"\": give the station's callsign, 1 to 12 characters"},
      {"VE3/W1AW/MM12",
       "vok232.cfg field 1 (callsign) is \"VE3/W1AW/MM12\": give the station's callsign, 1 to 12 "
       "characters"},
      {std::string(8 << 20, 'W'), nullptr},
  };
  for (const auto& c : cases) {
    try {
      checkCallsign(c.callsign);
      ADD_FAILURE() << "no failure for a callsign of " << c.callsign.size() << " characters";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, code::kInvalidSettings);
      if (c.detail != nullptr) {
        EXPECT_EQ(f.detail, c.detail);
      }
      // The 8 MiB callsign makes this matter: a complaint that quoted it whole would run to over
      // eight million characters.
      EXPECT_LT(f.detail.size(), 200u) << "the complaint echoes the whole field";
    }
  }
}

TEST(SerialSettings, AnOverLongDevicePathIsRefusedAndShownCutShort) {
  StationConfig config = line("1", "1200", "E", "7", "1");
  // Set after line() has built the rest. The leading slash makes this a device path, so it fails
  // on the length limit and not on the rule for what a port may be.
  config.port = "/" + std::string(8 << 20, 'd');
  try {
    serialSettingsFrom(config);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, code::kInvalidSettings);
    // 40 characters of the value are shown, the slash and 39 more. The count is that of the full
    // value: 1 + 8388608 = 8388609.
    EXPECT_EQ(f.detail, "vok232.cfg field 3 (port) is \"/" + std::string(39, 'd') +
                            "...\" (8388609 characters): a device path has at most 1024 "
                            "characters");
  }
}

TEST(SerialSettings, AComplaintShowsAnOverLongValueCutShort) {
  StationConfig config = line("1", "1200", "E", "7", "1");
  // Without a leading slash this is no device path, so the general port rule is the one reported,
  // however long the value. The cut is again at 40 characters, "COM" and 37 digits, and the full
  // length is 3 + 8388608 = 8388611.
  config.port = "COM" + std::string(8 << 20, '1');
  try {
    serialSettingsFrom(config);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.detail, "vok232.cfg field 3 (port) is \"COM" + std::string(37, '1') +
                            "...\" (8388611 characters): use 1, 2 or a device path such as "
                            "/dev/ttyUSB0");
  }
}

}  // namespace
}  // namespace vok
