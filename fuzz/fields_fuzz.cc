// SPDX-License-Identifier: GPL-3.0-or-later
// The field reader and the configuration fed arbitrary files: vok232.cfg, id.txt and
// vok232.conf are text a user writes by hand. Nothing may crash, hang or read out of
// bounds; every failure must be one of the station's own (a Failure or a SettingsError).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.h"
#include "config/config_reader.h"
#include "config/serial_settings.h"
#include "config/settings.h"
#include "fields/field_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Every field the file holds, as id.txt is read. Each field consumes at least a byte,
  // so more fields than bytes would be a reader that never ends.
  vok::FieldReader fields(bytes);
  std::size_t count = 0;
  try {
    for (;;) {
      fields.next();
      if (++count > size + 1) __builtin_trap();
    }
  } catch (const vok::Failure& f) {
    if (f.code != vok::code::kPastEnd) __builtin_trap();
  }

  try {
    const vok::StationConfig config = vok::readConfig(bytes);
    vok::checkCallsign(config.callsign);
    vok::serialSettingsFrom(config);
    // A complaint about any field stays short enough to read on the console.
  } catch (const vok::Failure& f) {
    if (f.detail.size() > 400) __builtin_trap();
  }

  try {
    vok::StationOptions options;
    vok::applySettingsFile(options, bytes, "vok232.conf");
  } catch (const vok::SettingsError&) {
  }
  return 0;
}
