// SPDX-License-Identifier: GPL-3.0-or-later
// The one command-line parser of every program, on getopt_long.
//
// A program names its options, each with what to do with it, and parses argv once:
//
//   options::Parser p;
//   p.value("port", [&](const std::string& v) { port = v; });
//   p.flag("verbose", [&] { verbose = true; });
//   if (p.parse(argc, argv) == options::Asked::help) ...
//
// Every option is long (--name); a value follows as --name=VALUE or --name VALUE, and
// a value's option may be shortened to any prefix that names it alone, as getopt_long
// allows. A letter gives an option a short form too (-d VALUE, -dVALUE). --help (-h)
// and --version (-V) are there in every program; parse says which was asked and the
// program prints its own text, or `answer` does (the options are all read first, so a
// mistake is said even beside --help). The arguments that are not options (and all
// after "--") go to `operands` in their order.
//
// Failures: parse throws OptionError for what it finds itself, worded the same in every
// program: an unknown option, one that is ambiguous, a value missing, a value given to a
// flag, an argument where none is taken. What an option's own function throws (a bad
// value) passes through as it is. A program says either kind with `mistake`.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vok::options {

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the command line asked for; --help wins over --version.
enum class Asked { run, help, version };

class Parser {
 public:
  // An option that takes a value: `take` gets it (possibly empty, from --name=).
  Parser& value(std::string name, std::function<void(const std::string&)> take, char letter = 0);
  // An option without a value.
  Parser& flag(std::string name, std::function<void()> take, char letter = 0);
  // The arguments that are not options; without this, the first is an OptionError.
  Parser& operands(std::function<void(const std::string&)> take);

  // Reads argv[1..argc); may be called again on another argv. Throws OptionError, and
  // whatever the options' functions throw.
  Asked parse(int argc, char* const argv[]) const;

 private:
  struct Option {
    std::string name;
    char letter;
    std::function<void(const std::string&)> take;  // empty for a flag
    std::function<void()> set;                     // empty for a value
  };
  std::vector<Option> options_;
  std::function<void(const std::string&)> operands_;
};

// How every program says a mistake on its command line, on standard error:
// "PROGRAM: WHAT\nTry 'PROGRAM --help' for the options.\n".
std::string mistake(const std::string& program, const std::string& what);

// What --version prints: "PROGRAM RELEASE\n".
std::string versionLine(const std::string& program);

// For a program whose --help and --version print and end: prints `help` or the version
// line on standard output and ends the program with status 0 when one was asked.
void answer(Asked asked, const std::string& program, const std::string& help);

// For a program with nothing to undo at a mistake (the benchmarks, the soak): parses,
// then answers --help and --version as `answer` does; a mistake of any kind is said as
// `mistake` words it and ends the program with status 2.
void parseOrExit(const Parser& parser, int argc, char* const argv[], const std::string& program,
                 const std::string& help);

}  // namespace vok::options
