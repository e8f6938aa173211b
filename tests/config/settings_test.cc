// SPDX-License-Identifier: GPL-3.0-or-later
// The settings table, the settings file and the command line.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/command_line.h"

namespace vok {
namespace {

// Builds argc and argv as main() gets them. The program name goes in before any pointer is taken,
// since the insertion may move the strings and leave earlier pointers dangling. The closing null
// is not counted: {"-h"} gives argc 2 and three pointers. The strings are this function's own
// copy, and so writable and alive until parseCommandLine returns.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vok232");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

// Turns the outcome of a call into text that can be compared: the message of a SettingsError, or
// "(no error)" when the call returns. Other exceptions pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SettingsFile, KeysValuesCommentsAndBlanks) {
  StationOptions o;
  // One text mixes both kinds of line end, a blank line, an indented comment, and keys and values
  // with and without blanks around them. The blanks and the carriage return must not end up in the
  // log's name.
  applySettingsFile(o,
                    "# the station's settings\r\n"
                    "\n"
                    "   log =  logs/station.log  \r\n"
                    "\t# indented comment\n"
                    "id-interval=0\n"
                    "title-key = skip\n",
                    "vok232.conf");
  EXPECT_FALSE(o.titleKey);
  EXPECT_EQ(o.logFile, "logs/station.log");
  EXPECT_EQ(o.identifyMinutes, 0);
  // Not set in the text, so the default stays.
  EXPECT_EQ(o.directory, ".");
}

TEST(SettingsFile, AnEmptyLogValueTurnsTheLogOffAndTheLastValueWins) {
  StationOptions o;
  // An empty value is a setting like any other: it replaces a.log and does not leave the earlier
  // name in force.
  applySettingsFile(o, "log = a.log\nlog =\nid-interval = 5\nid-interval = 20\n", "vok232.conf");
  EXPECT_EQ(o.logFile, "");
  EXPECT_EQ(o.identifyMinutes, 20);
}

TEST(SettingsFile, MessageSizeLimitAndDiskReserveTakeSizes) {
  StationOptions o;
  EXPECT_EQ(o.maxMessageBytes, 64u * 1024);  // the defaults, fit for a small board
  EXPECT_EQ(o.diskReserveBytes, 8u * 1024 * 1024);
  // The suffixes are multiples of 1024 and may be in either case: 200k is 204800 bytes.
  applySettingsFile(o, "max-message = 200k\ndisk-reserve = 1G\n", "vok232.conf");
  EXPECT_EQ(o.maxMessageBytes, 200u * 1024);
  EXPECT_EQ(o.diskReserveBytes, 1024u * 1024 * 1024);
  // Applied to the same options, so zero has to replace the values set above and does not bring
  // back the defaults.
  applySettingsFile(o, "max-message = 0\ndisk-reserve = 0\n", "vok232.conf");
  EXPECT_EQ(o.maxMessageBytes, 0u);
  EXPECT_EQ(o.diskReserveBytes, 0u);
  // Each call counts its lines from 1. The upper limit is 1024 to the fourth power, which is
  // 1024G.
  EXPECT_EQ(errorOf([&] { applySettingsFile(o, "max-message = lots\n", "vok232.conf"); }),
            "vok232.conf line 1: max-message: \"lots\" is not a size in bytes from 0 to "
            "1099511627776 (a whole number, or with K, M or G)");
}

TEST(SettingsFile, ProtectTakesMessageNames) {
  StationOptions o;
  EXPECT_EQ(o.protectedNames, std::vector<std::string>{"HELP"});
  struct Case {
    const char* value;
    std::vector<std::string> names;
  };
  // The same options go through the three cases, which shows that a list replaces the one before
  // it and is not added to it. Names come out in upper case; commas and blanks both separate, and
  // the empty piece in "b2,,C3" is dropped. An empty value leaves no name protected, not even the
  // default HELP.
  for (const Case& c : {Case{"help, rules", {"HELP", "RULES"}},
                        Case{"A1 b2,,C3", {"A1", "B2", "C3"}}, Case{"", {}}}) {
    applySettingsFile(o, std::string("protect = ") + c.value + "\n", "vok232.conf");
    EXPECT_EQ(o.protectedNames, c.names) << c.value;
  }
  EXPECT_EQ(errorOf([&] { applySettingsFile(o, "protect = HELP, id.txt\n", "vok232.conf"); }),
            "vok232.conf line 1: protect: \"HELP, id.txt\" holds \".\": a message name has "
            "letters and digits only");
  // Nine letters, one more than a message name can have.
  EXPECT_EQ(errorOf([&] { applySettingsFile(o, "protect = NINELONGS\n", "vok232.conf"); }),
            "vok232.conf line 1: protect: \"NINELONGS\" is longer than a message name (8 "
            "characters)");
}

TEST(SettingsFile, ControlSocketAndStartingOffTheAir) {
  StationOptions o;
  EXPECT_EQ(o.controlSocket, "");  // none unless asked for
  EXPECT_FALSE(o.startOffAir);
  applySettingsFile(o, "control = /run/vok232/home/control.sock\nair = off\n", "vok232.conf");
  EXPECT_EQ(o.controlSocket, "/run/vok232/home/control.sock");
  EXPECT_TRUE(o.startOffAir);
  // An empty value after "--control=" counts as given, so it clears the "c" from the file. It must
  // not be mistaken for an option that was left out.
  const StationOptions back =
      stationOptions(parse({"--air=on", "--control="}), std::string("air = off\ncontrol = c\n"));
  EXPECT_FALSE(back.startOffAir);  // the command line wins
  EXPECT_EQ(back.controlSocket, "");
}

TEST(SettingsFile, MistakesNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"log = a.log\nlgo = b.log\n", "vok232.conf line 2: unknown setting \"lgo\""},
      {"# x\n\nid-interval\n",
       "vok232.conf line 3: expected \"key = value\", found \"id-interval\""},
      {"id-interval = ten\n",
       "vok232.conf line 1: id-interval: \"ten\" is not a whole number from 0 to 1440"},
      {"id-interval = -1\n",
       "vok232.conf line 1: id-interval: \"-1\" is not a whole number from 0 to 1440"},
      {"id-interval = 1441\n",
       "vok232.conf line 1: id-interval: \"1441\" is not a whole number from 0 to 1440"},
      {"id-interval =\n",
       "vok232.conf line 1: id-interval: \"\" is not a whole number from 0 to 1440"},
      {"log = STATION\n",
       "vok232.conf line 1: log: \"STATION\" has no extension, so it would be a message; name "
       "it e.g. \"STATION.log\""},
      {"= 3\n", "vok232.conf line 1: unknown setting \"\""},
      {"title-key = no\n",
       "vok232.conf line 1: title-key: \"no\" is neither \"wait\" nor \"skip\""},
      {"air = of\n", "vok232.conf line 1: air: \"of\" is neither \"on\" nor \"off\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // New options for each row, so that no row depends on what an earlier one set.
    StationOptions o;
    EXPECT_EQ(errorOf([&] { applySettingsFile(o, c.file, "vok232.conf"); }), c.error);
  }
}

TEST(SettingsValues, WholeNumbersAndSizes) {
  // The second argument is the largest value taken, itself included. Leading zeros are allowed
  // here, unlike in the speed field of vok232.cfg.
  EXPECT_EQ(wholeNumber("0", 5), 0u);
  EXPECT_EQ(wholeNumber("05", 5), 5u);
  EXPECT_EQ(byteSize("512", 1u << 30), 512u);
  EXPECT_EQ(byteSize("64k", 1u << 30), 65536u);
  EXPECT_EQ(byteSize("2M", 1u << 30), 2u * 1024 * 1024);
  EXPECT_EQ(byteSize("1G", 1u << 30), 1u << 30);
  // The limit applies after the suffix is multiplied out: "2G" is 2147483648, above the 1073741824
  // that "1G" just reaches. The long row of nines does not fit in 64 bits, so it must be refused
  // and not wrap round to a small number.
  for (const char* bad : {"", "K", "1.5M", "2T", " 1", "99999999999999999999", "2G"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(errorOf([&] { byteSize(bad, 1u << 30); }), "(no error)");
  }
  // The message names neither key nor line; the file and command line tests expect it with their
  // own prefix in front.
  EXPECT_EQ(errorOf([] { wholeNumber("6", 5); }), "\"6\" is not a whole number from 0 to 5");
}

TEST(CommandLine, OptionsAndTheirOrderAgainstTheFile) {
  // A value may follow its option as the next argument or after an equals sign; both forms are
  // mixed here.
  const CommandLine cl = parse({"--directory", "/srv/w1aw", "--id-interval=3", "--log", "x.log"});
  EXPECT_EQ(cl.action, CommandLine::Action::Run);
  EXPECT_EQ(cl.directory, "/srv/w1aw");
  const StationOptions o = stationOptions(cl, std::string("log = y.log\nid-interval = 7\n"));
  EXPECT_EQ(o.directory, "/srv/w1aw");
  EXPECT_EQ(o.logFile, "x.log");  // the command line wins over the file
  EXPECT_EQ(o.identifyMinutes, 3);

  // The text has no line end after its last line, which must still be read.
  const StationOptions fromFile =
      stationOptions(parse({"-d", "st"}), std::string("id-interval = 7"));
  EXPECT_EQ(fromFile.directory, "st");
  EXPECT_EQ(fromFile.identifyMinutes, 7);
  EXPECT_EQ(fromFile.logFile, "vok232.log");
  // No file at all, as opposed to an empty one: the defaults apply.
  EXPECT_EQ(stationOptions(parse({}), std::nullopt).identifyMinutes, 10);
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::Help);
  EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::Help);
  EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::Version);
  EXPECT_EQ(parse({"-V", "--help"}).action, CommandLine::Action::Help);
  const std::string help = helpText();
  // Walks the settings table itself, so a setting added there without its "--key=VALUE" in the
  // help fails here.
  for (const Setting& s : settingsTable()) {
    SCOPED_TRACE(s.key);
    EXPECT_NE(help.find(std::string("--") + s.key + "=" + s.valueName), std::string::npos);
  }
  EXPECT_NE(help.find("Exit status:"), std::string::npos);
  // Every line fits a terminal of 80 columns, however long an option or its help.
  for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    // The last line may lack a line end. Its end is then the end of the text, and the next start
    // lies past it, which stops the loop.
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  // Searching backwards from position 0 can match there and nowhere else, so this tests how the
  // text begins.
  EXPECT_EQ(versionText().rfind("vok232 1b\n", 0), 0u);
}

TEST(CommandLine, MistakesNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // A missing value and an empty one are different mistakes: "-d" alone needs a value, while
  // "--directory=" has one that this option refuses. Messages name the option in the form it was
  // typed.
  const Case cases[] = {
      {{"--frequency=7"}, "unknown option \"--frequency\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--log"}, "option \"--log\" needs a value"},
      {{"-d"}, "option \"-d\" needs a value"},
      {{"--directory="}, "--directory: the station directory is empty"},
      {{"--id-interval=often"}, "--id-interval: \"often\" is not a whole number from 0 to 1440"},
      {{"--log=MAIL"},
       "--log: \"MAIL\" has no extension, so it would be a message; name it e.g. \"MAIL.log\""},
      {{"station"}, "unexpected argument \"station\""},
      {{"--log=a.log", "extra"}, "unexpected argument \"extra\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // parse() alone must throw, so a bad value is found while the arguments are read, before
    // stationOptions() combines them with the file.
    EXPECT_EQ(errorOf([&] { parse(c.args); }), c.error);
  }
}

}  // namespace
}  // namespace vok
