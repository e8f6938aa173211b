// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-init: writes a new station's directory (vok232.cfg, id.txt, HELP, vok232.conf,
// and soundctl.conf for a sound-card station) from options, or from answers to its
// questions when it runs at a terminal, and prints the command that starts it.
//
//   vok232-init DIR [--callsign=CALL] [--sysop=NAME] [--port=PORT] [--speed=BPS]
//                   [--parity=N|O|E|M|S] [--data-bits=5..8] [--stop-bits=1|1.5|2]
//                   [--sound-card=ALSA-DEVICE [--ptt=none|rts|dtr|cat|cm108]
//                    [--ptt-device=PATH]]
//
// It never changes a station that is there: a DIR that already holds any of the files
// it would write is refused and nothing is written. The values are checked as the
// station checks them (the same functions), so the station it writes starts.
//
// Exit status: 0 written; 1 refused (a station is there, a file cannot be written);
// 2 a wrong or missing option (without a terminal, every value is an option).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "config/serial_settings.h"
#include "config/settings.h"
#include "config/station_config.h"
#include "options/option_parser.h"

namespace fs = std::filesystem;

namespace {

// Joined in front of kHelp in parseOptions, so these lines also open the help text. An option
// added to the parser belongs in both strings.
constexpr const char* kUsage =
    "usage: vok232-init DIR [--callsign=CALL] [--sysop=NAME] [--port=PORT]\n"
    "                   [--speed=BPS] [--parity=N|O|E|M|S] [--data-bits=5..8]\n"
    "                   [--stop-bits=1|1.5|2] [--sound-card=ALSA-DEVICE\n"
    "                   [--ptt=none|rts|dtr|cat|cm108] [--ptt-device=PATH]]\n";

constexpr const char* kHelp =
    "Writes a new station directory DIR: vok232.cfg, id.txt, HELP, vok232.conf with\n"
    "every setting commented (and soundctl.conf for a sound-card station), then\n"
    "prints the command that starts it. At a terminal it asks for what the options\n"
    "do not give; otherwise every value must be an option. A DIR that holds a\n"
    "station already is refused and nothing is written.\n"
    "\n"
    "  --callsign=CALL        the station's callsign (1 to 12 characters)\n"
    "  --sysop=NAME           the SysOp's name\n"
    "  --port=PORT            the controller's serial device (/dev/serial/by-id/...),\n"
    "                         1 or 2 for /dev/ttyS0 or /dev/ttyS1\n"
    "  --speed=BPS            the line's speed (default 1200)\n"
    "  --parity=N|O|E|M|S     (default N)\n"
    "  --data-bits=5..8       (default 8)\n"
    "  --stop-bits=1|1.5|2    (default 1)\n"
    "  --sound-card=DEVICE    a sound-card station: the ALSA device of its\n"
    "                         vok232-soundctl (plughw:CARD=...); the port is then the\n"
    "                         controller's link, and --port is not asked for\n"
    "  --ptt=KIND             the sound-card station's push-to-talk: none (VOX, the\n"
    "                         default), rts, dtr, cat or cm108\n"
    "  --ptt-device=PATH      the serial port (rts, dtr, cat) or hidraw device (cm108)\n"
    "                         of the push-to-talk\n"
    "  --help, --version\n";

// Marks a mistake in what the user gave, as opposed to a failure of the system: main turns it into
// exit status 2, where other exceptions give 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An empty optional means the value was not given, and that is what askMissing and run test for.
// The four line settings have defaults instead, so they are not asked about at the terminal and
// change only through their options.
struct Answers {
  std::string dir;
  std::optional<std::string> callsign, sysop, port, soundCard, ptt, pttDevice;
  std::string speed = "1200", parity = "N", dataBits = "8", stopBits = "1";
  bool soundCardAsked = false;  // --sound-card given: no question about the controller
};

Answers parseOptions(int argc, char* argv[]) {
  Answers a;
  std::vector<std::string> dirs;
  // Makes a handler that stores the option's value in one field. The field comes in by reference
  // and is captured by reference, so the handler writes to the Answers object itself and stays
  // valid after this helper returns. The object must outlive the parse call.
  const auto into = [](std::optional<std::string>& field) {
    return [&field](const std::string& v) { field = v; };
  };
  const auto intoText = [](std::string& field) {
    return [&field](const std::string& v) { field = v; };
  };
  vok::options::Parser p;
  p.value("callsign", into(a.callsign));
  p.value("sysop", into(a.sysop));
  p.value("port", into(a.port));
  p.value("speed", intoText(a.speed));
  p.value("parity", intoText(a.parity));
  p.value("data-bits", intoText(a.dataBits));
  p.value("stop-bits", intoText(a.stopBits));
  p.value("sound-card", [&a](const std::string& v) {
    a.soundCard = v;
    a.soundCardAsked = true;
  });
  p.value("ptt", into(a.ptt));
  p.value("ptt-device", into(a.pttDevice));
  p.operands([&dirs](const std::string& dir) { dirs.push_back(dir); });
  vok::options::answer(p.parse(argc, argv), "vok232-init", std::string(kUsage) + kHelp);
  // Operands are collected first and counted here, so that both no directory and two directories
  // are refused with the same message.
  if (dirs.size() != 1) throw UsageError("give one station directory");
  a.dir = dirs.front();
  return a;
}

// A value that goes into a field of vok232.cfg: one line, no comma (a comma separates
// fields there), no control character.
void checkField(const std::string& what, const std::string& value) {
  if (value.empty()) throw UsageError(what + " is empty");
  // The bytes are read as unsigned char so that letters beyond ASCII pass: a UTF-8 byte 0xC3 is
  // 195 here, but as a signed char it would be -61 and be refused as a control character.
  for (unsigned char c : value)
    if (c < 32 || c == 127 || c == ',')
      throw UsageError(what + " \"" + value + "\" holds a comma or a control character");
}

// Runs after askMissing, so it tests typed answers as well as options. soundctlFile relies on it:
// with a kind other than none, the device is known to be set and not empty.
void checkPtt(const Answers& a) {
  const std::string ptt = a.ptt.value_or("none");
  static const std::vector<std::string> kinds = {"none", "rts", "dtr", "cat", "cm108"};
  if (std::find(kinds.begin(), kinds.end(), ptt) == kinds.end())
    throw UsageError("--ptt " + ptt + ": none, rts, dtr, cat or cm108");
  if (ptt != "none" && a.pttDevice.value_or("").empty())
    throw UsageError("--ptt " + ptt + " needs --ptt-device");
  // The device name is later placed between double quotes in SOUNDCTL_OPTS, separated from the
  // other options by blanks. A blank, quote, backslash, dollar sign or backquote in it would
  // change how that line is read. The same holds for the push-to-talk device below.
  if (a.soundCard && a.soundCard->find_first_of(" \t\"'\\$`") != std::string::npos)
    throw UsageError("--sound-card \"" + *a.soundCard + "\" holds a blank or a quote");
  if (a.pttDevice && a.pttDevice->find_first_of(" \t\"'\\$`") != std::string::npos)
    throw UsageError("--ptt-device \"" + *a.pttDevice + "\" holds a blank or a quote");
}

// The service's name for a station in /var/lib/vok232/NAME; empty for any other place.
std::string serviceName(const fs::path& dir) {
  // The path is made absolute and its symbolic links are resolved before the comparison, and the
  // directory need not exist yet. So /var/lib/vok232/club gives "club", also when reached by a
  // relative path, while /var/lib/vok232/club/sub gives an empty name because its parent is
  // another directory.
  const fs::path abs = fs::weakly_canonical(fs::absolute(dir));
  if (abs.parent_path() == "/var/lib/vok232") return abs.filename().string();
  return {};
}

// The path that stands as the port in vok232.cfg for a sound-card station. For
// /var/lib/vok232/club it is /run/vok232-soundctl/club/tty; for a directory radio under /home/op
// it is /home/op/radio/controller. It must be absolute, since the two programs that use it may run
// in different working directories.
std::string soundctlLink(const Answers& a) {
  const std::string name = serviceName(a.dir);
  if (!name.empty()) return "/run/vok232-soundctl/" + name + "/tty";
  return fs::absolute(a.dir).lexically_normal().string() + "/controller";
}

// ---- questions at a terminal ----

std::string ask(const std::string& question, const std::string& fallback = "") {
  std::cout << question << (fallback.empty() ? "" : " [" + fallback + "]") << ": " << std::flush;
  std::string line;
  // End of input throws instead of returning the fallback. The loops in askMissing call this
  // outside their try blocks, so the exception leaves them; caught there, it would make them ask
  // again without end.
  if (!std::getline(std::cin, line)) throw UsageError("no answer to \"" + question + "\"");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // Trailing blanks are gone by now, so a line of blanks counts as a bare Enter and takes the
  // fallback.
  return line.empty() ? fallback : line;
}

// A choice from a numbered list, or what is typed in its place.
std::string choose(const std::string& question, const std::vector<std::string>& choices,
                   const std::string& fallback) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    std::cout << "  " << i + 1 << ") " << choices[i] << "\n";
  // The fallback goes through the same number test as a typed answer, so a fallback of "1" selects
  // the first choice, while one such as "none" is returned as it is.
  const std::string answer = ask(question, fallback);
  char* end = nullptr;
  const long n = std::strtol(answer.c_str(), &end, 10);
  // The whole answer must be a number within the list. With three choices, "2" gives the second
  // one, while "7", "2m" or "/dev/ttyUSB0" come back as typed for the caller to judge.
  if (!answer.empty() && *end == '\0' && n >= 1 && static_cast<std::size_t>(n) <= choices.size())
    return choices[n - 1];
  return answer;
}

std::vector<std::string> serialDevices() {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code given, a missing directory yields an empty loop instead of an exception,
  // and the caller gets an empty list.
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec))
    found.push_back(entry.path().string());
  // Directory order is not specified; sorting keeps the numbers shown by choose the same from one
  // run to the next.
  std::sort(found.begin(), found.end());
  return found;
}

// The sound cards as ALSA numbers them (/proc/asound/cards: " 0 [Device  ]: ...").
std::vector<std::string> soundCards() {
  std::vector<std::string> found;
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  while (std::getline(cards, line)) {
    const auto open = line.find('[');
    const auto close = line.find(']');
    // Lines without a bracketed name are skipped, such as the second, descriptive line of a card.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string id = line.substr(open + 1, close - open - 1);
    // Removes the padding after the name. For a name of blanks only, find_last_not_of returns
    // npos, and npos + 1 wraps to 0, so the whole string is erased.
    id.erase(id.find_last_not_of(' ') + 1);
    const auto colon = line.find(": ", close);
    const std::string what = colon == std::string::npos ? "" : line.substr(colon + 2);
    // The three blanks and the parenthesis are a separator that askMissing searches for to cut the
    // description off again; change both together. An entry looks like "plughw:CARD=Device
    // (USB-Audio - USB Audio)".
    found.push_back("plughw:CARD=" + id + (what.empty() ? "" : "   (" + what + ")"));
  }
  return found;
}

// Fills only what the options left open. Callsign and SysOp's name are checked here so that a bad
// answer is asked for again; the remaining answers are checked in run, where a bad one ends the
// program.
void askMissing(Answers& a) {
  std::cout << "A new VOK232 station in " << a.dir << " (Ctrl-C leaves; nothing is written until"
            << " the last answer).\n";
  while (!a.callsign) {
    std::string call = ask("The station's callsign");
    // The cast to unsigned char is required: toupper is undefined for negative values other than
    // EOF, which a plain char may hold for letters beyond ASCII.
    for (char& c : call) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    try {
      checkField("the callsign", call);
      vok::checkCallsign(call);
      a.callsign = call;
    } catch (const std::exception& e) {
      std::cout << "  " << e.what() << "\n";
    }
  }
  while (!a.sysop) {
    const std::string name = ask("The SysOp's name");
    try {
      checkField("the SysOp's name", name);
      a.sysop = name;
    } catch (const std::exception& e) {
      std::cout << "  " << e.what() << "\n";
    }
  }
  // Either --port or --sound-card settles the kind of controller. With --sound-card the
  // push-to-talk is not asked for either: it comes from its options or stays none.
  if (!a.port && !a.soundCardAsked) {
    std::cout << "The controller:\n";
    const std::string kind = choose(
        "Which", {"a data controller on a serial port", "a sound card (vok232-soundctl)"}, "1");
    // Any other answer, including free text, is taken as a serial controller and leads to the port
    // question below.
    if (kind.rfind("a sound card", 0) == 0 || kind == "2") {
      const std::vector<std::string> cards = soundCards();
      std::cout << "The sound card (ALSA device; `aplay -L` lists more):\n";
      // With no card found there is nothing to number, so the fallback becomes the ALSA device
      // name "default" instead of the first entry.
      std::string card = choose("Which", cards, cards.empty() ? "default" : "1");
      // Keeps only the device name of a listed card. A typed device without the separator makes
      // find return npos, and substr then keeps all of it.
      a.soundCard = card.substr(0, card.find("   ("));
      std::cout << "The push-to-talk:\n";
      a.ptt = choose("Which", {"none", "rts", "dtr", "cat", "cm108"}, "none");
      if (*a.ptt != "none") {
        const std::vector<std::string> devices = serialDevices();
        if (*a.ptt != "cm108") std::cout << "Its serial port:\n";
        a.pttDevice = *a.ptt == "cm108" ? ask("Its hidraw device", "/dev/hidraw0")
                                        : choose("Which", devices, "");
      }
    }
  }
  if (!a.port && !a.soundCard) {
    const std::vector<std::string> devices = serialDevices();
    std::cout << "The controller's serial port"
              << (devices.empty() ? " (nothing in /dev/serial/by-id: plug the adapter in, or type"
                                    " a path)"
                                  : "")
              << ":\n";
    // A number refers to the list when it is in range. With an empty list "1" is passed on as
    // typed, which the port setting takes as /dev/ttyS0. An empty answer is refused later by
    // checkField.
    a.port = choose("Which (a number or a path)", devices, devices.empty() ? "" : "1");
  }
}

// ---- what is written ----

std::string crlf(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too, and an empty string in the list becomes a blank line.
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The settings file: every setting of the station's table, commented, at its default.
std::string settingsFile() {
  std::string text =
      "# Settings of this station beyond vok232.cfg (man vok232 says what each does).\n"
      "# Every setting is here at its default, commented out: remove the '#' of a\n"
      "# line to change it. An option on the station's command line wins over this file.\n";
  // The text is built from the station's own table, so a setting added there appears in new files
  // without a change here.
  for (const vok::Setting& s : vok::settingsTable()) {
    std::string help = s.help;
    std::string value;
    // The default is taken from the help text itself. The last "(default" is used, so an earlier
    // one stays part of the description. Without one, the key is written with nothing after the
    // equals sign.
    const auto at = help.rfind("(default");
    if (at != std::string::npos) {
      const auto close = help.find(')', at);
      // The 8 is the length of "(default". For "(default 1200)" this leaves " 1200", and the next
      // line drops the blank to give "1200".
      value = help.substr(at + 8, close - at - 8);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      // The default is cut from the description because it is shown as the value; text after the
      // closing parenthesis is kept.
      help.erase(at, close - at + 1);
      while (!help.empty() && help.back() == ' ') help.pop_back();
    }
    text += "\n";
    std::string line = "#";
    std::istringstream words(help);
    for (std::string w; words >> w;) {
      // Wraps at 80 columns, counting the blank before the word: a line of 75 characters and a
      // word of 5 would make 81, so the word starts a new comment line.
      if (line.size() + 1 + w.size() > 80) {
        text.append(line).append(1, '\n');
        line.assign(1, '#');  // (operator= of a literal here trips g++ 12's -Wrestrict)
      }
      line.append(1, ' ').append(w);
    }
    // The '#' stands directly before the key, without a blank, so removing that one character
    // leaves a valid setting line.
    text.append(line).append("\n#").append(s.key).append(" =");
    if (!value.empty()) text.append(1, ' ').append(value);
    text.append("\n");
  }
  return text;
}

std::string soundctlFile(const Answers& a) {
  // Needs a.soundCard to be set and checkPtt to have passed, as both optionals are read here
  // without a test.
  std::string opts = "--alsa " + *a.soundCard + " --ptt " + a.ptt.value_or("none");
  if (a.ptt.value_or("none") != "none") opts += " --ptt-device " + *a.pttDevice;
  return "# The sound-card controller's options (the service vok232-soundctl@NAME reads\n"
         "# this file); `vok232-soundctl --help` lists them all. The service adds --link.\n"
         "SOUNDCTL_OPTS=\"" +
         opts + "\"\n";
}

struct File {
  std::string name, bytes;
};

// Callsign and SysOp's name must be set by now; run sees to that. The order of the seven lines in
// vok232.cfg matters, since they carry no names: it is the order in which run fills the
// StationConfig it checks.
std::vector<File> stationFiles(const Answers& a, const std::string& port) {
  const std::string& call = *a.callsign;
  std::vector<File> files = {
      {"vok232.cfg", crlf({call, *a.sysop, port, a.speed, a.parity, a.dataBits, a.stopBits})},
      {"id.txt", crlf({call + " VOK232 RTTY mailbox, SysOp " + *a.sysop})},
      {"HELP", crlf({"Welcome to the " + call + " VOK232 mailbox.", "",
                     "  .DIR          lists the messages", "  .READ name    sends one to you",
                     "  .WRITE name   stores your message: send its lines, then .END",
                     "                (.ABORT throws it away)", "  .DELETE name  deletes one",
                     "  .TALK         pages the SysOp", "  .EXIT         logs you out", "",
                     "Names are 1 to 8 letters and digits."})},
      {"vok232.conf", settingsFile()},
  };
  // Any name added to this list must also go into kStationFiles in run, or an existing file of
  // that name is noticed only when writing has begun.
  if (a.soundCard) files.push_back({"soundctl.conf", soundctlFile(a)});
  return files;
}

// The user who is to own what is written: the service's, when the directory is one the
// service runs and this runs as root, so that the station can write its messages and
// log; otherwise nobody (the files stay the writer's).
const passwd* serviceOwner(const fs::path& dir) {
  // Null means that ownership is left alone, also when the system has no such user. The result
  // points to storage owned by the C library, which a later getpwnam call may overwrite.
  if (::geteuid() != 0 || serviceName(dir).empty()) return nullptr;
  return ::getpwnam("vok232");
}

// Writes the files, each new (O_EXCL) and never through a symbolic link (O_NOFOLLOW):
// the directory may belong to the service's user while this runs as root. A file that
// appeared since the check, or any failure, removes what this run made and throws.
void writeFiles(const fs::path& dir, const std::vector<File>& files, const passwd* owner) {
  // Holds only paths this call created itself. A path is added after its open succeeded, so undo
  // cannot remove a file that was there before.
  std::vector<fs::path> made;
  auto undo = [&made] {
    for (const fs::path& p : made) ::unlink(p.c_str());
  };
  for (const File& f : files) {
    const fs::path path = dir / f.name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // The error text is saved before undo, because unlink may change errno.
      const std::string why = std::strerror(errno);
      undo();
      throw std::runtime_error(path.string() + ": " + why + "; nothing written");
    }
    made.push_back(path);
    std::size_t done = 0;
    bool ok = true;
    // write may take only part of the data, so the loop continues from what is done. An
    // interrupted call is repeated and does not count as a failure.
    while (ok && done < f.bytes.size()) {
      const ssize_t n = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    // The owner is changed through the open descriptor, so it applies to the file just created
    // even if the name has come to mean something else meanwhile.
    if (ok && owner != nullptr) ok = ::fchown(fd, owner->pw_uid, owner->pw_gid) == 0;
    // close can report a write error that was held back until then, so its failure counts like a
    // failed write.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      const std::string why = std::strerror(errno);
      undo();
      throw std::runtime_error(path.string() + ": " + why + "; nothing written");
    }
  }
  // The directory changes hands last, after its files are complete, so that the service's user can
  // create messages and the log in it.
  if (owner != nullptr && ::chown(dir.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
    const std::string why = std::strerror(errno);
    undo();
    throw std::runtime_error(dir.string() + ": chown: " + why + "; nothing written");
  }
}

int run(int argc, char* argv[]) {
  Answers a = parseOptions(argc, argv);
  // Both ends must be a terminal: with the output redirected, the questions would not be seen and
  // the program would seem to hang.
  const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  const fs::path dir(a.dir);
  // A station there already: refused before any question.
  static const char* const kStationFiles[] = {"vok232.cfg", "id.txt", "HELP", "vok232.conf",
                                              "soundctl.conf"};
  for (const char* name : kStationFiles) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so even a link that leads nowhere counts as a
    // station file. An entry whose status cannot be read is not reported as not_found and is
    // refused as well. A directory that does not exist yet passes.
    if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found) {
      std::fprintf(stderr, "vok232-init: %s holds a station already (%s): nothing written.\n",
                   a.dir.c_str(), name);
      return 1;
    }
  }
  if (terminal) {
    askMissing(a);
  } else {
    if (!a.callsign) throw UsageError("--callsign is missing (no terminal to ask at)");
    if (!a.sysop) throw UsageError("--sysop is missing (no terminal to ask at)");
    if (!a.port && !a.soundCard)
      throw UsageError("--port (or --sound-card) is missing (no terminal to ask at)");
  }
  if (a.port && a.soundCard) throw UsageError("give --port or --sound-card, not both");
  // Options have not been through askMissing, so the upper-casing and the checks are done here for
  // both ways of input; repeating them on typed answers changes nothing.
  for (char& c : *a.callsign) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  checkField("the callsign", *a.callsign);
  checkField("the SysOp's name", *a.sysop);
  const std::string port = a.soundCard ? soundctlLink(a) : *a.port;
  // This also tests a link derived from the directory: a comma in DIR would reach vok232.cfg
  // through it and split the field.
  checkField("the port", port);
  if (a.soundCard) checkField("the sound card", *a.soundCard);
  checkPtt(a);
  // The settings returned are not used; the call is made for its checks. A Failure becomes a
  // UsageError so that a bad value gives exit status 2 and not 1.
  try {
    vok::checkCallsign(*a.callsign);
    vok::serialSettingsFrom(
        vok::StationConfig{*a.callsign, *a.sysop, port, a.speed, a.parity, a.dataBits, a.stopBits});
  } catch (const vok::Failure& f) {
    throw UsageError(f.what());
  }

  // All contents are composed before the directory is created, so a failure while building them
  // leaves nothing on the disk. An existing directory is no error for create_directories.
  const std::vector<File> files = stationFiles(a, port);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(a.dir + ": " + ec.message());
  writeFiles(dir, files, serviceOwner(dir));

  std::cout << "Station " << *a.callsign << " written in " << a.dir << " (logon word "
            << vok::logonTrigger(*a.callsign) << "): ";
  // The last file is recognised by its address, which works only while the loop variable is a
  // reference into the vector.
  for (const File& f : files) std::cout << f.name << (&f == &files.back() ? ".\n" : ", ");
  const std::string name = serviceName(dir);
  if (!name.empty()) {
    // Root runs it as it stands; anyone else needs root's rights for it.
    std::cout << "Start it now and at every boot with:\n\n    " << (::geteuid() == 0 ? "" : "sudo ")
              << "systemctl enable --now " << (a.soundCard ? "vok232-soundctl@" + name + " " : "")
              << "vok232@" << name << "\n";
  } else {
    std::cout << "Run it with:\n\n    ";
    // The sound-card program comes first, in the background, and its --link is the same path that
    // vok232.cfg holds as the port: that is where the two programs meet.
    if (a.soundCard)
      std::cout << "vok232-soundctl --link " << port << " "
                << "--alsa " << *a.soundCard << " --ptt " << a.ptt.value_or("none")
                << (a.pttDevice ? " --ptt-device " + *a.pttDevice : "") << " &\n    ";
    std::cout << "vok232 --directory " << a.dir << "\n\n"
              << "(The service runs a station in /var/lib/vok232/NAME: vok232-init "
                 "/var/lib/vok232/NAME writes one there.)\n";
  }
  return 0;
}

}  // namespace

// UsageError derives from std::runtime_error, so its handler must stand before the one for
// std::exception; otherwise a wrong option would end with status 1.
int main(int argc, char* argv[]) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fputs(vok::options::mistake("vok232-init", e.what()).c_str(), stderr);
    return 2;
  } catch (const vok::options::OptionError& e) {
    std::fputs(vok::options::mistake("vok232-init", e.what()).c_str(), stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vok232-init: %s\n", e.what());
    return 1;
  }
}
