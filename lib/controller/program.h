// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs beside the station (the stand-in and the RTTY programs) share on
// their command lines: a bad option's failure, the number reader, and the way main
// turns both into exit statuses.
//
// Exit statuses: 2 for a bad option (its message and the usage on standard error), 1 for
// any other failure (its message), else what the program's run() returns.
#pragma once

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/posix/terminal.h"

namespace vok::controller {

struct BadOption : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The number in text, which must lie in [low, high]; `wanted` says what is expected.
double number(const std::string& option, const std::string& text, double low, double high,
              const std::string& wanted);

// Parses the command line with `parse`, then runs Program(options) with the station's
// stop handlers installed.
template <typename Program, typename Parse>
int runProgram(const char* name, const char* usage, Parse parse, int argc, char** argv) {
  decltype(parse(argc, argv)) options;
  try {
    options = parse(argc, argv);
  } catch (const BadOption& e) {
    std::cerr << name << ": " << e.what() << '\n' << usage;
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
