// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/option_parser.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "base/release.h"

namespace vok::options {
namespace {

// getopt_long's value for the option at index i of the table; the letters and the
// operands (1) lie below it.
constexpr int kFirstOption = 256;
constexpr int kOperand = 1;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The option as given, without its value: "--port" of "--port=80".
std::string given(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

// Fills take and leaves set empty, while flag does the reverse; parse tells by take whether an
// option needs a value. The place in options_ also gives the option its number there.
Parser& Parser::value(std::string name, std::function<void(const std::string&)> take, char letter) {
  options_.push_back({std::move(name), letter, std::move(take), {}});
  return *this;
}

Parser& Parser::flag(std::string name, std::function<void()> take, char letter) {
  options_.push_back({std::move(name), letter, {}, std::move(take)});
  return *this;
}

Parser& Parser::operands(std::function<void(const std::string&)> take) {
  operands_ = std::move(take);
  return *this;
}

// Builds getopt_long's tables from the registered options, then calls each handler as its option
// is read. Handlers therefore may have run before a later mistake throws. Help and version are
// only noted on the way, so a mistake anywhere on the line wins over --help.
Asked Parser::parse(int argc, char* const argv[]) const {
  // "-": the operands come back in their places (1), so argv is never reordered and the
  // element being read is known; ":": a missing value comes back as ':'.
  std::string letters = "-:hV";
  std::vector<option> longs = {{"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, 'V'}};
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // Has to be a reference: longs keeps the pointer from o.name.c_str(), which must outlive this
    // loop.
    const Option& o = options_[i];
    const int arg = o.take ? required_argument : no_argument;
    // The third registered option, index 2, gets 256 + 2 = 258, which no letter can equal.
    longs.push_back({o.name.c_str(), arg, nullptr, kFirstOption + static_cast<int>(i)});
    // A value option with letter p adds "p:", a flag with letter q adds "q"; letter 0 leaves the
    // option its long name only.
    if (o.letter != 0) letters += o.take ? std::string{o.letter, ':'} : std::string{o.letter};
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});
  const auto byLetter = [this](int letter) -> const Option* {
    for (const Option& o : options_)
      if (o.letter == letter) return &o;
    return nullptr;
  };
  const auto operand = [this](const std::string& text) {
    if (!operands_) throw OptionError("unexpected argument " + quoted(text));
    operands_(text);
  };

  bool help = false;
  bool version = false;
  opterr = 0;  // the errors are worded here
  optind = 0;  // a fresh start (glibc), so that any argv can be read
  for (;;) {
    // Noted before the call, because getopt_long moves optind on. On the fresh start optind is 0
    // while reading begins at element 1.
    const int at = optind == 0 ? 1 : optind;  // the element being read
    const int c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    const std::string arg = at < argc ? argv[at] : "";
    const bool isLong = arg.rfind("--", 0) == 0;
    if (c == kOperand) {
      operand(optarg);
    } else if (c == 'h') {
      help = true;
    } else if (c == 'V') {
      version = true;
    } else if (c == ':') {
      // A long option is named from its element, a short one from optopt, since its letter may
      // stand inside a group.
      const std::string name = isLong ? given(arg) : std::string{'-', static_cast<char>(optopt)};
      throw OptionError("option " + quoted(name) + " needs a value");
    } else if (c == '?') {
      if (!isLong) {
        const char letter = static_cast<char>(optopt);
        // For an unknown x, "-xyz" is quoted whole, as the user probably meant one word; in "-hx"
        // the h was fine, so only "-x" is named.
        const bool alone = arg.size() > 1 && arg[1] == letter;
        throw OptionError("unknown option " + quoted(alone ? arg : std::string{'-', letter}));
      }
      const std::string name = given(arg);
      // glibc leaves the option's own value in optopt when a flag was given one, as in "--help=3",
      // and 0 when the name is unknown or ambiguous.
      if (optopt != 0) throw OptionError("option " + quoted(name) + " takes no value");
      // Collects the long names that begin with what was given: if "verbose" is registered,
      // "--ver" gives "--version, --verbose", and the comma shows there is more than one.
      std::string matches;
      for (const option& o : longs)
        if (o.name != nullptr && std::string(o.name).rfind(name.substr(2), 0) == 0)
          matches += (matches.empty() ? "--" : ", --") + std::string(o.name);
      // The length test keeps "--=x" out: its name is empty and would match every option, so it is
      // reported as unknown.
      if (name.size() > 2 && matches.find(',') != std::string::npos)
        throw OptionError("option " + quoted(name) + " is ambiguous (" + matches + ")");
      throw OptionError("unknown option " + quoted(name));
    } else {
      // Undoes the numbering of the table: 258 - 256 finds options_[2] again, while a smaller
      // value is a short letter.
      const Option* o =
          c >= kFirstOption ? &options_[static_cast<std::size_t>(c - kFirstOption)] : byLetter(c);
      if (o->take)
        o->take(optarg);
      else
        o->set();
    }
  }
  for (int i = optind; i < argc; ++i) operand(argv[i]);  // after "--"
  // When both were asked for, help wins over version.
  return help ? Asked::help : version ? Asked::version : Asked::run;
}

std::string mistake(const std::string& program, const std::string& what) {
  return program + ": " + what + "\nTry '" + program + " --help' for the options.\n";
}

std::string versionLine(const std::string& program) { return program + " " + kRelease + "\n"; }

// Returns only for Asked::run; otherwise it prints to standard output and ends the program with
// status 0.
void answer(Asked asked, const std::string& program, const std::string& help) {
  if (asked == Asked::run) return;
  std::fputs(asked == Asked::help ? help.c_str() : versionLine(program).c_str(), stdout);
  std::exit(0);
}

void parseOrExit(const Parser& parser, int argc, char* const argv[], const std::string& program,
                 const std::string& help) {
  Asked asked = Asked::run;
  try {
    asked = parser.parse(argc, argv);
  } catch (const std::exception& e) {
    std::fputs(mistake(program, e.what()).c_str(), stderr);
    std::exit(2);
  }
  answer(asked, program, help);
}

}  // namespace vok::options
