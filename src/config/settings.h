// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings beyond vok232.cfg: one table, read from the settings file
// beside vok232.cfg and from the command line.
//
// How it works: every setting is one entry of the table in settings.cc: its key (the
// same in the file and as a long option, `--key=value`), the kind of value it takes as
// --help shows it, a line of help, and the function that checks the value and puts it
// into StationOptions. Adding a setting is adding a field to StationOptions and one
// entry to that table; the settings file, the command line and --help follow from it.
//
// The settings file ("vok232.conf", optional) holds `key = value` lines. Blanks around
// the key and the value do not count; a line that is empty or starts with '#' (after
// blanks) is a comment. A value runs to the end of its line and may be empty. A key given
// twice takes its last value. The command line is applied after the file, so an option
// wins over the file.
//
// Failures: SettingsError, whose text names the file and line or the option and says
// what is wrong, e.g. `vok232.conf line 3: unknown setting "lgo"`.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/station_options.h"

namespace vok {

inline constexpr const char* kSettingsFile = "vok232.conf";

struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Setting {
  const char* key;        // in the file and as --key
  const char* valueName;  // what --help shows for the value, e.g. "MINUTES"
  const char* help;       // for --help, which wraps it to fit its column
  // Checks `value` and sets it in the options; throws SettingsError saying what is
  // wrong with the value (without naming where it came from).
  void (*apply)(StationOptions& options, const std::string& value);
};

// Every setting, in the order --help lists them.
const std::vector<Setting>& settingsTable();

// The setting of that key, or null.
const Setting* findSetting(const std::string& key);

// Applies the settings file held in `bytes`; `fileName` is how errors name it. A control
// character other than a tab or a line end anywhere in it is refused (text_check.h).
void applySettingsFile(StationOptions& options, const std::string& bytes,
                       const std::string& fileName);

// `text` without the spaces, tabs and carriage returns at either end: how a key and a
// value of a settings file are read.
std::string trimmed(const std::string& text);

// Value checks for the table's apply functions. Each throws SettingsError naming the
// value and what it should be.
// A whole number from 0 to max, written in decimal digits only.
std::uint64_t wholeNumber(const std::string& value, std::uint64_t max);
// A size in bytes: a whole number, optionally followed by K, M or G (1024, 1024^2,
// 1024^3, in either case), at most max bytes.
std::uint64_t byteSize(const std::string& value, std::uint64_t max);

}  // namespace vok
