// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs beside the station (the stand-in and the RTTY programs) share on
// their command lines: a bad option's failure, the number reader, and the way main
// turns both into exit statuses. The options themselves are read by options::Parser.
//
// Exit statuses: 2 for a bad option (its message and the pointer to --help on standard
// error, as options::mistake words it), 1 for any other failure (its message), else what
// the program's run() returns.
#pragma once

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "options/option_parser.h"
#include "terminal/terminal.h"

namespace vok::controller {

// A bad option or value; the parser's own mistakes are of the same kind.
using BadOption = options::OptionError;

// The number in text, which must lie in [low, high]; `wanted` says what is expected.
double number(const std::string& option, const std::string& text, double low, double high,
              const std::string& wanted);

// Parses the command line with `parse`, then runs Program(options) with the station's
// stop handlers installed.
template <typename Program, typename Parse>
int runProgram(const char* name, Parse parse, int argc, char** argv) {
  decltype(parse(argc, argv)) options;
  try {
    options = parse(argc, argv);
  } catch (const BadOption& e) {
    std::cerr << options::mistake(name, e.what());
    return 2;
  }
  try {
    installStopHandlers();
    Program program(options);
    return program.run();
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace vok::controller
