// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/command_line.h"

#include <algorithm>
#include <vector>

#include "options/option_parser.h"

namespace vok {

namespace {

// --help's layout: an option's help starts at kHelpColumn and no line passes
// kHelpWidth; an option too long for its column has its help on the lines below it.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kHelpWidth = 80;

// One option of --help: `head` (the option as typed), then `help` wrapped at the
// blanks between its words.
std::string optionHelp(const std::string& head, const std::string& help) {
  const std::string indent(kHelpColumn, ' ');
  std::string text = head;
  std::size_t column = head.size();
  // The head needs at least one blank after it. A head of 23 characters still shares its line with
  // the help; one of 24 gets a line of its own, which also keeps the subtraction below from
  // wrapping around.
  if (column + 1 > kHelpColumn) {
    text += "\n";
    column = 0;
  }
  text.append(kHelpColumn - column, ' ');
  column = kHelpColumn;
  bool lineStart = true;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find(' ', start);
    if (end == std::string::npos) end = help.size();
    const std::string word = help.substr(start, end - start);
    start = end + 1;
    // Blanks in a row give empty words; skipping them leaves one blank between words.
    if (word.empty()) continue;
    // The 1 is the blank before the word: at column 70 a word of 9 ends at 80 and stays, one of 10
    // moves down. The first word of a line is placed whatever its length.
    if (!lineStart && column + 1 + word.size() > kHelpWidth) {
      text += "\n" + indent;
      column = kHelpColumn;
      lineStart = true;
    }
    if (!lineStart) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    lineStart = false;
  }
  return text + "\n";
}

}  // namespace

// Registers a handler for each option first, then lets the parser call them while it walks argv.
// Settings are only collected here; stationOptions applies them once the settings file has been
// read.
CommandLine parseCommandLine(int argc, char* const argv[]) {
  CommandLine cl;
  options::Parser parser;
  parser.value(
      "directory",
      [&cl](const std::string& dir) {
        if (dir.empty()) throw SettingsError("--directory: the station directory is empty");
        cl.directory = dir;
      },
      'd');
  for (const Setting& s : settingsTable()) {
    // The handler and cl.settings keep the address of the table's entry, so the table must outlive
    // the CommandLine.
    parser.value(s.key, [&cl, &s](const std::string& value) {
      // Checked now, so that a bad value is named as the option it came from.
      StationOptions scratch;
      try {
        s.apply(scratch, value);
      } catch (const SettingsError& e) {
        throw SettingsError(std::string("--") + s.key + ": " + e.what());
      }
      // An option given twice is stored twice, and both are applied later in the order typed.
      cl.settings.emplace_back(&s, value);
    });
  }
  try {
    switch (parser.parse(argc, argv)) {
      case options::Asked::help:
        cl.action = CommandLine::Action::Help;
        break;
      case options::Asked::version:
        cl.action = CommandLine::Action::Version;
        break;
      case options::Asked::run:
        break;
    }
  } catch (const options::OptionError& e) {
    // Turned into SettingsError because readOptions in main.cc catches that type to report the
    // mistake and end with kExitUsage.
    throw SettingsError(e.what());
  }
  return cl;
}

StationOptions stationOptions(const CommandLine& commandLine,
                              const std::optional<std::string>& settingsFile) {
  StationOptions options;
  options.directory = commandLine.directory;
  if (settingsFile) applySettingsFile(options, *settingsFile, kSettingsFile);
  // Must come after the settings file, since the later apply is what lets an option win. The
  // values passed the same apply on a scratch object while parsing.
  for (const auto& [setting, value] : commandLine.settings) setting->apply(options, value);
  return options;
}

std::string helpText() {
  std::string text =
      "Usage: vok232 [OPTION]...\n"
      "Runs the VOK232 RTTY mailbox for the station directory: vok232.cfg, id.txt and\n"
      "the messages are there, and the optional settings file vok232.conf\n"
      "(\"key = value\" lines; the keys are the settings below, without the dashes).\n"
      "\n"
      "  -d, --directory=DIR   the station directory (default: the working directory)\n";
  // Built from the table, so a new setting appears here by itself. The six blanks line its dashes
  // up with the long names beside -d and -h.
  for (const Setting& s : settingsTable())
    text += optionHelp(std::string("      --") + s.key + "=" + s.valueName, s.help);
  text +=
      "  -h, --help            show this help and end\n"
      "  -V, --version         show the release and end\n"
      "\n"
      "Options given on the command line win over vok232.conf.\n"
      "\n"
      "Exit status:\n"
      "  0    stopped with Ctrl-E at the console (also after --help and --version)\n"
      "  1    a failure ended the station; the screen says what was wrong\n"
      "  2    the command line or the settings file is wrong\n"
      "  128+N  stopped by signal N (143 for SIGTERM)\n";
  return text;
}

std::string versionText() {
  return std::string("vok232 ") + kRelease + "\nRTTY mailbox for the AEA PK-232, Linux station.\n";
}

}  // namespace vok
