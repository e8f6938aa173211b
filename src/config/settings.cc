// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/settings.h"

#include <limits>

#include "config/text_check.h"

namespace vok {

namespace {

void setLog(StationOptions& o, const std::string& value) {
  // A name without an extension in the station directory would be a message: listed,
  // read and written over the air.
  if (value.find('/') == std::string::npos && !value.empty() &&
      value.find('.') == std::string::npos)
    throw SettingsError("\"" + value +
                        "\" has no extension, so it would be a message; name it e.g. \"" + value +
                        ".log\"");
  // An empty value gets here and means no log; a value with a "/" or a "." anywhere is taken as it
  // stands.
  o.logFile = value;
}

void setTitleKey(StationOptions& o, const std::string& value) {
  if (value == "wait")
    o.titleKey = true;
  else if (value == "skip")
    o.titleKey = false;
  else
    throw SettingsError("\"" + value + "\" is neither \"wait\" nor \"skip\"");
}

void setIdentifyMinutes(StationOptions& o, const std::string& value) {
  // The limit is one day, 1440 minutes, so the cast to int loses nothing.
  o.identifyMinutes = static_cast<int>(wholeNumber(value, 24 * 60));
}

void setMaxMessage(StationOptions& o, const std::string& value) {
  o.maxMessageBytes = byteSize(value, std::uint64_t{1} << 40);
}

void setDiskReserve(StationOptions& o, const std::string& value) {
  o.diskReserveBytes = byteSize(value, std::uint64_t{1} << 50);
}
void setPageCommand(StationOptions& o, const std::string& value) { o.pageCommand = value; }
void setPublish(StationOptions& o, const std::string& value) { o.publishSocket = value; }
void setControl(StationOptions& o, const std::string& value) { o.controlSocket = value; }

// The field is the reverse of the setting: "on" stores false in startOffAir.
void setAir(StationOptions& o, const std::string& value) {
  if (value == "on")
    o.startOffAir = false;
  else if (value == "off")
    o.startOffAir = true;
  else
    throw SettingsError("\"" + value + "\" is neither \"on\" nor \"off\"");
}

// Message names separated by commas or blanks, each 1 to 8 letters and digits.
void setProtect(StationOptions& o, const std::string& value) {
  // Collected apart from the options, so a bad name leaves the old list as it was. A good list
  // replaces the old one: "news" alone protects NEWS and no longer HELP.
  std::vector<std::string> names;
  std::string name;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // One step past the end acts as a comma, so the last name is stored by the same branch as the
    // others.
    const char c = i < value.size() ? value[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      // Separators in a row, as in "help, news", leave an empty name between them, which is
      // skipped.
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      throw SettingsError("\"" + value + "\" holds \"" + std::string(1, c) +
                          "\": a message name has letters and digits only");
    }
    // Checked after each character, so the message shows the first nine characters of a longer
    // name.
    if (name.size() > 8)
      throw SettingsError("\"" + name + "\" is longer than a message name (8 characters)");
  }
  o.protectedNames = names;
}

// The table: one entry a setting. Keys are lower case words joined by '-'.
const std::vector<Setting> kSettings = {
    {"log", "FILE",
     "the session log, in the station directory unless a path is given; empty: no log "
     "(default vok232.log)",
     setLog},
    {"id-interval", "MINUTES",
     "send \"De <callsign>\" when a transmission has gone this long without the callsign; "
     "0: never (default 10)",
     setIdentifyMinutes},
    {"max-message", "BYTES",
     "the largest a message may grow to by an upload (K, M, G allowed); 0: no limit "
     "(default 64K)",
     setMaxMessage},
    {"disk-reserve", "BYTES",
     "free space an upload always leaves on the disk (K, M, G allowed); 0: none (default 8M)",
     setDiskReserve},
    {"page-command", "COMMAND",
     "run by /bin/sh when a caller pages the SysOp (.TALK), with VOK232_CALLSIGN, "
     "VOK232_SYSOP, VOK232_LOGON_TIME and VOK232_LOGON_DATE (UTC) set; it runs on its own "
     "and is stopped after 60 s; empty: none (default)",
     setPageCommand},
    {"protect", "NAMES",
     "messages callers may read but not delete or write, separated by commas; the SysOp "
     "changes them on the disk; empty: none (default HELP)",
     setProtect},
    {"title-key", "wait|skip",
     "wait for a key at the title screen, or go straight on, as a service with nobody at the "
     "console does (default wait)",
     setTitleKey},
    {"publish", "SOCKET",
     "publish the screen, the state and the log's events on this Unix socket for "
     "vok232-web; readers never slow the station; empty: none (default)",
     setPublish},
    {"control", "SOCKET",
     "take the SysOp's requests from afar (vok232ctl, vok232-web) on this Unix socket, "
     "owner-only; empty: none (default)",
     setControl},
    {"air", "on|off",
     "start on the air, or off it: no logon answered and nothing transmitted until the "
     "SysOp puts the station back on the air (default on)",
     setAir},
};

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Text of blanks only has no first character to keep and gives an empty string.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

const std::vector<Setting>& settingsTable() { return kSettings; }

// Keys match exactly, case included. The pointer is to an entry of the constant table, so the
// caller does not own it.
const Setting* findSetting(const std::string& key) {
  for (const Setting& s : kSettings)
    if (key == s.key) return &s;
  return nullptr;
}

// Settings take effect line by line, so when a line fails, those of the lines before it are
// already in the options. A key given twice is simply applied twice.
void applySettingsFile(StationOptions& options, const std::string& bytes,
                       const std::string& fileName) {
  // The whole text is checked before the first line is applied, so a control character near the
  // end still leaves the options untouched. With false, Ctrl-Z is refused like the others rather
  // than ending the text.
  if (const std::string where = controlCharacterIn(bytes, false); !where.empty())
    throw SettingsError(fileName + " " + where);
  std::size_t start = 0;
  for (int lineNumber = 1; start < bytes.size(); ++lineNumber) {
    std::size_t end = bytes.find('\n', start);
    // The last line need not end with a line feed. Moving start to end + 1 then puts it past the
    // size, which ends the loop.
    if (end == std::string::npos) end = bytes.size();
    const std::string line = trimmed(bytes.substr(start, end - start));
    start = end + 1;
    // Only a "#" that begins the line makes a comment; one after a value is part of that value.
    if (line.empty() || line[0] == '#') continue;
    const std::string where = fileName + " line " + std::to_string(lineNumber) + ": ";
    // The first "=" divides the line, so a value may hold more of them: "page-command = A=1 run"
    // gives the value "A=1 run".
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      throw SettingsError(where + "expected \"key = value\", found " + quoted(line));
    const std::string key = trimmed(line.substr(0, equals));
    const Setting* setting = findSetting(key);
    if (setting == nullptr) throw SettingsError(where + "unknown setting " + quoted(key));
    try {
      setting->apply(options, trimmed(line.substr(equals + 1)));
    } catch (const SettingsError& e) {
      // The apply functions know only the value, so the file, line and key are put in front here.
      throw SettingsError(where + key + ": " + e.what());
    }
  }
}

std::uint64_t wholeNumber(const std::string& value, std::uint64_t max) {
  const std::string bad = quoted(value) + " is not a whole number from 0 to " + std::to_string(max);
  // Nineteen digits at most stay below 2^64, so the sum in the loop cannot overflow. Leading zeros
  // count towards the nineteen.
  if (value.empty() || value.size() > 19) throw SettingsError(bad);
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') throw SettingsError(bad);
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > max) throw SettingsError(bad);
  return n;
}

// Splits off one unit letter, reads the rest with wholeNumber and compares the product with max:
// with a max of 2^40, "1024G" is just accepted and "1025G" refused.
std::uint64_t byteSize(const std::string& value, std::uint64_t max) {
  const std::string bad = quoted(value) + " is not a size in bytes from 0 to " +
                          std::to_string(max) + " (a whole number, or with K, M or G)";
  std::string digits = value;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'k':
      case 'K':
        unit = 1024;
        break;
      case 'm':
      case 'M':
        unit = 1024 * 1024;
        break;
      case 'g':
      case 'G':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
    // Only one letter is removed. "64KB" keeps its letters and "K" alone leaves nothing, and
    // wholeNumber refuses both.
    if (unit != 1) digits.pop_back();
  }
  std::uint64_t n = 0;
  try {
    // Dividing the largest value by the unit keeps n * unit below from wrapping round to a small
    // number that would pass the check against max.
    n = wholeNumber(digits, std::numeric_limits<std::uint64_t>::max() / unit);
  } catch (const SettingsError&) {
    // The inner message would show the value without its unit and a limit that is not the
    // caller's, so it is replaced.
    throw SettingsError(bad);
  }
  if (n * unit > max) throw SettingsError(bad);
  return n * unit;
}

}  // namespace vok
