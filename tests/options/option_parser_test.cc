// SPDX-License-Identifier: GPL-3.0-or-later
// The shared option parser: both forms of a value, short forms, operands in their
// places, the mistakes it words itself, and --help and --version.
#include "options/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vok::options {
namespace {

// A parser over a few options that writes down what it was given, one "name=value" or
// "name" a step, operands as "<operand>".
struct Recorder {
  std::string steps;
  Parser parser;

  explicit Recorder(bool operands = true) {
    parser.value("port", [this](const std::string& v) { step("port=" + v); });
    parser.value(
        "directory", [this](const std::string& v) { step("directory=" + v); }, 'd');
    parser.value("rig-model", [this](const std::string& v) { step("rig-model=" + v); });
    parser.value("rig-device", [this](const std::string& v) { step("rig-device=" + v); });
    parser.flag(
        "verbose", [this] { step("verbose"); }, 'v');
    parser.flag("raw-air", [this] { step("raw-air"); });
    if (operands) parser.operands([this](const std::string& v) { step("<" + v + ">"); });
  }
  void step(const std::string& s) { steps += (steps.empty() ? "" : " ") + s; }

  Asked parse(std::vector<std::string> args) {
    steps.clear();
    args.insert(args.begin(), "program");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parser.parse(static_cast<int>(args.size()), argv.data());
  }
  // The mistake's text, or "(none)".
  std::string mistakeOf(const std::vector<std::string>& args) {
    try {
      parse(args);
    } catch (const OptionError& e) {
      return e.what();
    }
    return "(none)";
  }
};

TEST(OptionParser, ReadsBothFormsShortFormsAndOperandsInOrder) {
  const struct {
    std::vector<std::string> args;
    const char* steps;
  } cases[] = {
      {{"--port=8232"}, "port=8232"},
      {{"--port", "8232"}, "port=8232"},
      {{"--port="}, "port="},                       // an empty value is the option's to judge
      {{"--port", "--verbose"}, "port=--verbose"},  // the next word is the value, whatever it is
      {{"--port", "-5"}, "port=-5"},
      {{"--port=a=b"}, "port=a=b"},
      {{"-d", "dir"}, "directory=dir"},
      {{"-ddir"}, "directory=dir"},
      {{"-vd", "dir"}, "verbose directory=dir"},
      {{"--dir=x", "--verb"}, "directory=x verbose"},  // a prefix that names one option
      {{"one", "--verbose", "two", "--port=1", "three"}, "<one> verbose <two> port=1 <three>"},
      {{"-", "--raw-air"}, "<-> raw-air"},
      {{"--verbose", "--", "--port=1", "-v"}, "verbose <--port=1> <-v>"},
      {{"--port=1", "--port=2"}, "port=1 port=2"},
      {{}, ""},
  };
  Recorder r;  // one parser for every case: each parse starts afresh
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.parse(c.args), Asked::run);
    EXPECT_EQ(r.steps, c.steps);
  }
}

TEST(OptionParser, MistakesAreWordedTheSameWay) {
  const struct {
    std::vector<std::string> args;
    const char* mistake;
  } cases[] = {
      {{"--frequency=7"}, "unknown option \"--frequency\""},
      {{"--frequency"}, "unknown option \"--frequency\""},
      {{"--verbose", "--nothing", "8"}, "unknown option \"--nothing\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"-port"}, "unknown option \"-port\""},  // a long option with one dash
      {{"-vx"}, "unknown option \"-x\""},
      {{"--port"}, "option \"--port\" needs a value"},
      {{"--verbose", "--port"}, "option \"--port\" needs a value"},
      {{"--po"}, "option \"--po\" needs a value"},
      {{"-d"}, "option \"-d\" needs a value"},
      {{"-vd"}, "option \"-d\" needs a value"},
      {{"--verbose=yes"}, "option \"--verbose\" takes no value"},
      {{"--help=me"}, "option \"--help\" takes no value"},
      {{"--rig=2"}, "option \"--rig\" is ambiguous (--rig-model, --rig-device)"},
      {{"--help", "--bogus"}, "unknown option \"--bogus\""},  // a mistake beside --help too
  };
  Recorder r;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.mistakeOf(c.args), c.mistake);
  }
  // Without operands, an argument that is no option is one.
  Recorder noOperands(false);
  EXPECT_EQ(noOperands.mistakeOf({"--verbose", "station"}), "unexpected argument \"station\"");
  EXPECT_EQ(noOperands.mistakeOf({"--", "-v"}), "unexpected argument \"-v\"");
  EXPECT_EQ(mistake("vok232-web", "unknown option \"--x\""),
            "vok232-web: unknown option \"--x\"\nTry 'vok232-web --help' for the options.\n");
}

TEST(OptionParser, AnOptionsOwnMistakePassesThrough) {
  struct BadValue {};
  Parser p;
  p.value("baud", [](const std::string&) { throw BadValue{}; });
  char program[] = "program", option[] = "--baud=fast";
  char* argv[] = {program, option, nullptr};
  EXPECT_THROW(p.parse(2, argv), BadValue);
}

TEST(OptionParser, HelpWinsOverVersionAndBothHaveShortForms) {
  const struct {
    std::vector<std::string> args;
    Asked asked;
  } cases[] = {
      {{"--help"}, Asked::help},      {{"-h"}, Asked::help},
      {{"--he"}, Asked::help},        {{"--version"}, Asked::version},
      {{"-V"}, Asked::version},       {{"--version", "--help"}, Asked::help},
      {{"-Vh"}, Asked::help},         {{"--verbose", "--version"}, Asked::version},
      {{"--", "--help"}, Asked::run},
  };
  Recorder r;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.parse(c.args), c.asked);
  }
}

}  // namespace
}  // namespace vok::options
