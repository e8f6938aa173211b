// SPDX-License-Identifier: GPL-3.0-or-later
// vok232ctl: one request to a running station's control socket, its reply printed.
//
//   vok232ctl [--socket=PATH | --directory=DIR] [--via=WHERE] VERB [TEXT...]
//
// The socket is PATH, or the one the station of DIR (default: the working directory)
// takes requests on: the control setting of DIR/vok232.conf (a relative path from DIR),
// or, without one, /run/vok232/NAME/control.sock, where the service vok232@NAME has it.
// The words after the verb are its text, joined by blanks (the chat line); a word of it
// that begins with '-' comes after "--".
//
// Exit status: 0 ok; 1 refused (the request does not apply now); 2 an error (a wrong
// request or option, no station, no answer).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "client/control_client.h"
#include "config/settings.h"
#include "options/option_parser.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kTrouble = 2;

constexpr const char* kHelp =
    "Usage: vok232ctl [--socket=PATH | --directory=DIR] [--via=WHERE] VERB [TEXT...]\n"
    "Sends one request to a running vok232 station's control socket and prints its\n"
    "reply.\n"
    "\n"
    "  -s, --socket=PATH     the station's control socket\n"
    "  -d, --directory=DIR   the station directory: the socket is its vok232.conf's\n"
    "                        control setting, or /run/vok232/NAME/control.sock for the\n"
    "                        service vok232@NAME (default: the working directory)\n"
    "      --via=WHERE       who asks, for the station's log (default vok232ctl)\n"
    "  -h, --help            show this help and end\n"
    "  -V, --version         show the release and end\n"
    "\n"
    "Requests:\n"
    "  status                the station's state and whether it is on the air\n"
    "  answer                answer a caller's page (as SPACE at the console)\n"
    "  chat TEXT...          one line of the chat to the caller\n"
    "  end-chat              end the chat (as Ctrl-A)\n"
    "  identify              send the identification (as Ctrl-B)\n"
    "  off-air               unkey at once; nothing is sent, no logon answered\n"
    "  on-air                back on the air\n"
    "  end-session           sign the caller off, as .EXIT does\n"
    "\n"
    "Exit status:\n"
    "  0  ok\n"
    "  1  refused: the request does not apply now (the reply says why)\n"
    "  2  an error: a wrong request or option, no station, or no answer\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The station directory's vok232.conf, or nothing when it has none.
std::optional<std::string> settingsFileOf(const std::string& dir) {
  const std::string path = dir + "/" + vok::kSettingsFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The control socket of the station in `dir`.
std::string socketOf(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(dir, error))
    throw UsageError("station directory \"" + dir + "\": not a directory");
  if (const std::optional<std::string> file = settingsFileOf(dir)) {
    vok::StationOptions options;
    try {
      vok::applySettingsFile(options, *file, dir + "/" + vok::kSettingsFile);
    } catch (const vok::SettingsError& e) {
      throw UsageError(e.what());
    }
    if (!options.controlSocket.empty()) {
      const fs::path given(options.controlSocket);
      return given.is_absolute() ? given.string() : (fs::path(dir) / given).string();
    }
  }
  std::error_code ignored;
  fs::path full = fs::absolute(dir, ignored).lexically_normal();
  std::string name = full.filename().string();
  if (name.empty()) name = full.parent_path().filename().string();
  return "/run/vok232/" + name + "/control.sock";
}

int run(int argc, char* argv[]) {
  std::string socket;
  std::string directory;
  std::string via = "vok232ctl";
  std::vector<std::string> words;  // the verb and its text
  vok::options::Parser parser;
  parser
      .value(
          "socket", [&](const std::string& v) { socket = v; }, 's')
      .value(
          "directory", [&](const std::string& v) { directory = v; }, 'd')
      .value("via", [&](const std::string& v) { via = v; })
      .operands([&](const std::string& w) { words.push_back(w); });
  vok::options::answer(parser.parse(argc, argv), "vok232ctl", kHelp);
  if (!socket.empty() && !directory.empty())
    throw UsageError("--socket and --directory: give one of them");
  if (words.empty()) throw UsageError("no request given (status, answer, chat, ...)");
  const std::string verb = words.front();
  std::string text;
  for (std::size_t i = 1; i < words.size(); ++i) text += (i == 1 ? "" : " ") + words[i];
  if (socket.empty()) socket = socketOf(directory.empty() ? "." : directory);

  const std::string reply = vok::client::request(socket, verb, text, via);
  std::printf("%s\n", reply.c_str());
  switch (vok::client::replyKind(reply)) {
    case vok::client::ReplyKind::Ok:
      return kOk;
    case vok::client::ReplyKind::Refused:
      return kRefused;
    case vok::client::ReplyKind::Error:
      break;
  }
  return kTrouble;
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fputs(vok::options::mistake("vok232ctl", e.what()).c_str(), stderr);
  } catch (const vok::options::OptionError& e) {
    std::fputs(vok::options::mistake("vok232ctl", e.what()).c_str(), stderr);
  } catch (const vok::client::ControlError& e) {
    std::fprintf(stderr, "vok232ctl: %s\n", e.what());
  }
  return kTrouble;
}
