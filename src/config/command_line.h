// SPDX-License-Identifier: GPL-3.0-or-later
// The station's command line, read by the parser every program shares
// (options/option_parser.h):
//
//   vok232 [--directory DIR] [--<setting>=VALUE | --<setting> VALUE ...]
//   vok232 --help | --version
//
// Every setting of the table (settings.h) is also a long option taking a value; the
// command line is applied after the settings file, so an option wins over the file.
//
// Failures: parseCommandLine throws SettingsError naming the option and what is wrong;
// main then prints it with a pointer to --help and ends with kExitUsage.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/release.h"
#include "config/settings.h"
#include "config/station_options.h"

namespace vok {

// The program's exit statuses; --help and the man page (man/vok232.1) list them.
inline constexpr int kExitStopped = 0;  // Ctrl-E at the console, --help, --version
inline constexpr int kExitFailure = 1;  // a failure ended the station; the screen says which
inline constexpr int kExitUsage = 2;    // the command line or the settings file is wrong
// A stop signal N ends the program with 128 + N.

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  std::string directory = ".";
  // The settings given, in order, with their values.
  std::vector<std::pair<const Setting*, std::string>> settings;
};

// Reads argv. Throws SettingsError for an unknown option, a missing value, a stray
// argument or a bad value of a setting.
CommandLine parseCommandLine(int argc, char* const argv[]);

// The options the station runs with: the defaults, then the settings file (its bytes,
// when there is one), then the command line's settings. Throws SettingsError.
StationOptions stationOptions(const CommandLine& commandLine,
                              const std::optional<std::string>& settingsFile);

// What --help and --version print.
std::string helpText();
std::string versionText();

}  // namespace vok
