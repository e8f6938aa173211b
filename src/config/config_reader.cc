// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config_reader.h"

#include <array>

#include "base/failure.h"
#include "config/text_check.h"
#include "fields/field_reader.h"

namespace vok {

// Turns the bytes of vok232.cfg into a StationConfig. The whole text is checked for control
// characters before the first field is taken; then the FieldReader's fields are stored one by one
// through the member pointers in kFields, whose order therefore has to match the file's. Values
// stay strings, with no check of their meaning here.
StationConfig readConfig(const std::string& bytes) {
  if (const std::string where = controlCharacterIn(bytes, true); !where.empty())
    throw Failure(code::kInvalidSettings, "vok232.cfg " + where);
  StationConfig config;
  struct Field {
    std::string StationConfig::*value;
    const char* name;
  };
  static constexpr std::array<Field, 7> kFields{{
      {&StationConfig::callsign, "callsign"},
      {&StationConfig::sysopName, "sysop name"},
      {&StationConfig::port, "port"},
      {&StationConfig::speed, "speed"},
      {&StationConfig::parity, "parity"},
      {&StationConfig::dataBits, "data bits"},
      {&StationConfig::stopBits, "stop bits"},
  }};
  FieldReader file(bytes);
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    try {
      config.*kFields[i].value = file.next();
    } catch (const Failure& f) {
      if (f.code != code::kPastEnd) throw;
      // With three fields present, i is 3 when the read fails: "holds only 3 of its 7 fields:
      // field 4 (speed)".
      throw Failure(code::kPastEnd, "vok232.cfg holds only " + std::to_string(i) +
                                        " of its 7 fields: field " + std::to_string(i + 1) + " (" +
                                        kFields[i].name + ") is missing");
    }
  }
  return config;
}

}  // namespace vok
