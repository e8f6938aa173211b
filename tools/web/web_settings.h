// SPDX-License-Identifier: GPL-3.0-or-later
// What vok232-web is told: its command line, and the settings file web.conf in the
// station directory (one "key = value" a line, '#' starts a comment line, as vok232.conf).
// An option on the command line wins over the file.
//
// Failures: parseWebSettings and checkAccess throw WebSettingsError with a message that
// names the option, the line or the file that is wrong; the program says it and ends
// with status 2 before it listens on anything. The options are read by the parser every
// program shares (options/option_parser.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vok::web {

class WebSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WebSettings {
  std::string directory = ".";  // the station directory: vok232.cfg, the log, the messages
  std::string address = "127.0.0.1";
  int port = 8232;
  std::string tokenFile;      // empty: no token (loopback only, nothing can be deleted)
  std::string stationSocket;  // the station's publish socket; empty: none
  std::string airSocket;      // the sound-card controller's; empty: none
  std::string controlSocket;  // the station's control socket; empty: no controls
  std::string log;            // the session log; empty: as vok232.conf says
  // The names the pages are reached by besides the loopback and the listening address
  // (a proxy's name, the machine's): the Host a request may name. Lower case.
  std::vector<std::string> hostNames;
  bool help = false;
  bool version = false;
  std::vector<std::string> given;  // the keys given on the command line, which the file leaves
};

// The command line, then the settings file's text (read by the caller), which changes
// none of the settings given on the command line. parseWebSettings also throws
// options::OptionError for an unknown option or a missing value.
WebSettings parseWebSettings(int argc, char* const argv[]);
void applyWebSettingsFile(WebSettings& s, const std::string& text, const std::string& fileName,
                          const std::vector<std::string>& givenOnCommandLine);

std::string webHelpText();

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string& address);

// The token the pages need, and which file it is.
struct TokenFile {
  std::string token;  // empty: no token file
  dev_t device = 0;   // the file, wherever a link to it stands: never listed nor served
  ino_t inode = 0;
};

// The token, read from the settings' token file: none when there is none and the
// address is the loopback. Refuses (throws) a non-loopback address without a token
// file, and a token file that others could read, that belongs to someone else, that
// holds no token of at least 16 characters, or that stands in the station directory
// under a message name (the station would list it and read it out over the air).
TokenFile checkAccess(const WebSettings& s);

}  // namespace vok::web
