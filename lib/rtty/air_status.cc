// SPDX-License-Identifier: GPL-3.0-or-later
#include "air_status.h"

#include <cmath>
#include <cstdio>

namespace vok::rtty {
namespace {

// A number to a tenth, as JSON has it (no NaN or infinity: those become -999).
void put(std::string& out, double value) {
  if (!std::isfinite(value)) value = -999;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  out += text;
}

}  // namespace

std::string toJson(const AirStatus& s) {
  std::string out = "{\"type\":\"air\",\"mark\":";
  put(out, s.markHz);
  out += ",\"space\":";
  put(out, s.spaceHz);
  out += ",\"offset\":";
  put(out, s.offsetHz);
  out += ",\"signal_db\":";
  put(out, s.signalDb);
  out += ",\"noise_db\":";
  put(out, s.noiseDb);
  out += s.locked ? ",\"locked\":true" : ",\"locked\":false";
  out += s.keyed ? ",\"keyed\":true" : ",\"keyed\":false";
  out += ",\"bin_hz\":";
  char bin[32];
  // Four decimals, since a bin's frequency is its index times this and the rounding grows with it:
  // bins of 0.9766 Hz given as 1.0 would put bin 1000 at 1000 Hz, not 976.6. A width that is not
  // finite becomes 0, not the -999 of put.
  std::snprintf(bin, sizeof bin, "%.4f", std::isfinite(s.binHz) ? s.binHz : 0.0);
  out += bin;
  out += ",\"spectrum\":[";
  for (std::size_t i = 0; i < s.spectrumDb.size(); ++i) {
    // The comma goes before all but the first level, so an empty spectrum gives [].
    if (i > 0) out += ',';
    put(out, s.spectrumDb[i]);
  }
  out += "]}";
  return out;
}

}  // namespace vok::rtty
