// SPDX-License-Identifier: GPL-3.0-or-later
#include "web_settings.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "messages/message_names.h"
#include "options/option_parser.h"

namespace vok::web {
namespace {

// Collects the web server's settings from the command line and from a settings file, and decides
// whether they allow it to start. Both sources pass through apply(), so a value is checked by the
// same rules wherever it came from. Keys given on the command line are recorded in `given`, the
// kind of list applyWebSettingsFile takes to leave those keys alone. checkAccess needs the final
// address, directory and token file, so it belongs after both. Errors are thrown as
// WebSettingsError, with the option or the file's line added on the way up.
const std::vector<std::string> kKeys = {"directory",  "address",        "port",
                                        "token-file", "station-socket", "air-socket",
                                        "log",        "host-names",     "control-socket"};

// A host name: letters, digits, '-' and '.', or an address; lower case.
std::vector<std::string> hostNamesOf(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  // Runs one step past the end, where a comma is supposed, so the last name is stored by the same
  // branch as the others: "web.example, B" gives "web.example" and "b".
  for (std::size_t i = 0; i <= value.size(); ++i) {
    const char c = i < value.size() ? value[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      // Separators in a row, as in a comma followed by a space, leave an empty name, which is
      // dropped. An empty value gives an empty list.
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':' ||
               c == '[' || c == ']') {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      throw WebSettingsError("\"" + value + "\" holds \"" + std::string(1, c) +
                             "\": give host names (or addresses) separated by commas");
    }
  }
  return names;
}

// Checks and stores one value. A key without a branch here is ignored silently, so a key added to
// kKeys needs a branch too.
void apply(WebSettings& s, const std::string& key, const std::string& value) {
  if (key == "directory") {
    s.directory = value;
  } else if (key == "address") {
    in6_addr a6{};
    in_addr a4{};
    // "localhost" is the one name accepted; others would need a lookup, and inet_pton only reads
    // numeric addresses.
    if (value != "localhost" && inet_pton(AF_INET, value.c_str(), &a4) != 1 &&
        inet_pton(AF_INET6, value.c_str(), &a6) != 1)
      throw WebSettingsError("\"" + value + "\" is not an IPv4 or IPv6 address");
    s.address = value;
  } else if (key == "port") {
    int n = 0;
    for (const char c : value) {
      // n is tested before it is multiplied, so it can't pass 65535 * 10 + 9 = 655359 and the int
      // can't overflow, however long the text. The test after the loop catches a value such as
      // 70000, which goes over with its last digit.
      if (c < '0' || c > '9' || n > 65535) {
        n = -1;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (value.empty() || n < 0 || n > 65535)
      throw WebSettingsError("\"" + value + "\" is not a port from 0 to 65535");
    s.port = n;
  } else if (key == "token-file") {
    s.tokenFile = value;
  } else if (key == "station-socket") {
    s.stationSocket = value;
  } else if (key == "air-socket") {
    s.airSocket = value;
  } else if (key == "log") {
    s.log = value;
  } else if (key == "control-socket") {
    s.controlSocket = value;
  } else if (key == "host-names") {
    s.hostNames = hostNamesOf(value);
  }
}

bool known(const std::string& key) {
  for (const auto& k : kKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

std::string webHelpText() {
  return "usage: vok232-web [--directory=DIR] [--address=ADDRESS] [--port=PORT]\n"
         "                  [--token-file=FILE] [--station-socket=SOCKET]\n"
         "                  [--air-socket=SOCKET] [--control-socket=SOCKET]\n"
         "                  [--log=FILE] [--host-names=NAMES]\n"
         "       vok232-web --help | --version\n"
         "The station's web page: its state, console, log, messages and air, live.\n"
         "  --directory=DIR        the station directory (default: the working directory);\n"
         "                         its web.conf holds the other settings (key = value)\n"
         "  --address=ADDRESS      listen here (default 127.0.0.1); any other address\n"
         "                         needs a token file, and a TLS-terminating proxy in front\n"
         "  --port=PORT            (default 8232; 0: any free port, said at start-up)\n"
         "  --token-file=FILE      the token the pages need, readable by its owner only;\n"
         "                         without one the pages are read-only\n"
         "  --station-socket=PATH  the station's publish socket (vok232 --publish)\n"
         "  --air-socket=PATH      the sound-card controller's publish socket\n"
         "  --control-socket=PATH  the station's control socket (vok232 --control): the\n"
         "                         SysOp's controls in the pages, with the token\n"
         "  --log=FILE             the session log (default: as vok232.conf says)\n"
         "  --host-names=NAMES     the names the pages are reached by besides the loopback\n"
         "                         and ADDRESS, separated by commas (a proxy's, the\n"
         "                         machine's); a request for any other name is refused\n";
}

WebSettings parseWebSettings(int argc, char* const argv[]) {
  WebSettings s;
  options::Parser parser;
  for (const std::string& key : kKeys) {
    // The key is captured by value, since the function is called after this turn of the loop is
    // over. The settings are captured by reference, which holds because parse runs before the
    // return.
    parser.value(key, [&s, key](const std::string& value) {
      try {
        apply(s, key, value);
      } catch (const WebSettingsError& e) {
        throw WebSettingsError("--" + key + ": " + e.what());
      }
      // Recorded only once the value has been accepted.
      s.given.push_back(key);
    });
  }
  const options::Asked asked = parser.parse(argc, argv);
  s.help = asked == options::Asked::help;
  s.version = asked == options::Asked::version;
  return s;
}

// Applies "key = value" lines on top of `s`, skipping keys the command line has set. A key that
// appears twice keeps its last value. The first bad line stops the reading with an exception, and
// the lines before it have by then been applied.
void applyWebSettingsFile(WebSettings& s, const std::string& text, const std::string& fileName,
                          const std::vector<std::string>& givenOnCommandLine) {
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Blank lines and comments count too, so the number in an error matches what an editor shows.
    ++number;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = fileName + " line " + std::to_string(number) + ": ";
    // The first equals sign divides the line; further ones belong to the value.
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      throw WebSettingsError(where + "expected \"key = value\", found \"" + line + "\"");
    const std::string key = trimmed(line.substr(0, equals));
    // "directory" is valid on the command line only: the settings file lies in that directory, so
    // it can't be the one to name it.
    if (!known(key) || key == "directory")
      throw WebSettingsError(where + "unknown setting \"" + key + "\"");
    bool overridden = false;
    for (const auto& k : givenOnCommandLine) overridden = overridden || k == key;
    // Comes before apply, so the file's value for an overridden key is not checked either.
    if (overridden) continue;
    try {
      apply(s, key, trimmed(line.substr(equals + 1)));
    } catch (const WebSettingsError& e) {
      throw WebSettingsError(where + key + ": " + e.what());
    }
  }
}

bool isLoopback(const std::string& address) {
  if (address == "localhost") return true;
  in_addr a4{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, address.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

// Returns the token the server must ask for, or throws when the settings would leave the pages
// open or the token readable by others. The result is empty only for a loopback address without a
// token file, and WebApp takes an empty token as free access.
TokenFile checkAccess(const WebSettings& s) {
  if (s.tokenFile.empty()) {
    if (isLoopback(s.address)) return {};
    throw WebSettingsError("address " + s.address +
                           " is not the loopback: the pages would be open to the network; "
                           "give a token-file (readable by this user only) or listen on 127.0.0.1");
  }
  const std::string& f = s.tokenFile;
  struct stat info {};
  // stat follows symbolic links, so the type, owner and mode tested below are those of the file
  // that holds the token, not of a link to it.
  if (::stat(f.c_str(), &info) != 0)
    throw WebSettingsError("token file " + f + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw WebSettingsError("token file " + f + ": not a regular file");
  if (info.st_uid != ::geteuid())
    throw WebSettingsError("token file " + f + ": belongs to user " + std::to_string(info.st_uid) +
                           ", not to the user this runs as (" + std::to_string(::geteuid()) + ")");
  // 077 covers the rights of the group and of others. Mode 0640 leaves 040 and is refused; 0600
  // and 0400 leave nothing and pass.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw WebSettingsError("token file " + f + ": others may read or write it (mode " + mode +
                           "); make it its owner's only: chmod 600 " + f);
  }
  // Splits the path by hand: "web.token" has the parent ".", "/web.token" has "/", and
  // "/etc/vok232/web.token" has "/etc/vok232".
  const auto slash = f.rfind('/');
  const std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : f.substr(0, slash);
  struct stat parentInfo {};
  struct stat stationInfo {};
  // Directories are compared by device and inode, not by text, so another spelling or a link to
  // the station directory is recognised too.
  if (isLegalName(name) && ::stat(parent.c_str(), &parentInfo) == 0 &&
      ::stat(s.directory.c_str(), &stationInfo) == 0 && parentInfo.st_dev == stationInfo.st_dev &&
      parentInfo.st_ino == stationInfo.st_ino)
    throw WebSettingsError("token file " + f +
                           ": in the station directory under a message name, "
                           "it would be listed and read out over the air; keep it outside (e.g. "
                           "/etc/vok232/) or give it a name with a dot, such as web.token");
  std::ifstream in(f);
  std::string token;
  std::getline(in, token);
  token = trimmed(token);
  bool printable = true;
  // Leaves '!' to '~'. Bytes above ASCII fail whether char is signed (below the space) or unsigned
  // (above 126).
  for (const char c : token) printable = printable && c > ' ' && c < 127;
  if (token.size() < 16 || !printable)
    throw WebSettingsError("token file " + f +
                           ": its first line must be a token of at least 16 printable characters "
                           "without spaces (e.g. from: head -c 24 /dev/urandom | base64)");
  // The device and inode go along with the token, so the caller can recognise this file under
  // another path.
  return {token, info.st_dev, info.st_ino};
}

}  // namespace vok::web
