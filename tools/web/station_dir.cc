// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "base/failure.h"
#include "config/config_reader.h"
#include "config/serial_settings.h"
#include "config/settings.h"
#include "messages/message_names.h"

namespace vok::web {
namespace {

// Turns the files of the station directory into what the pages show, reading them afresh at each
// call and keeping nothing between calls. Both configuration files go through readFile with this
// bound, then through the station's own parsers, whose exceptions are caught here and replaced by
// defaults.
constexpr std::size_t kMaxSettingsRead = 64 * 1024;

}  // namespace

std::string readFile(const std::string& path, std::size_t max, bool tail) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
  // With `tail`, a file of 100 bytes and a `max` of 30 is read from byte 70; without it, from byte
  // 0.
  const std::size_t from = tail && size > max ? size - max : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(std::min(size - from, max), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The file may have become shorter since it was measured, so the text is cut to what was really
  // read.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

StationFacts stationFacts(const std::string& dir) {
  StationConfig config;
  try {
    config = readConfig(readFile(dir + "/vok232.cfg", kMaxSettingsRead));
  } catch (const Failure&) {
    return {};  // no vok232.cfg, or one with too few fields
  }
  // The raw port field goes in first, so it is still there if serialDevice throws.
  StationFacts facts{config.callsign, config.port};
  try {
    facts.device = serialDevice(config.port);
  } catch (const Failure&) {
    // A port the station would refuse: shown as it stands.
  }
  return facts;
}

std::string logPath(const std::string& dir, const std::string& logSetting) {
  std::string log = logSetting;
  if (log.empty()) {
    StationOptions options;
    try {
      applySettingsFile(options, readFile(dir + "/" + kSettingsFile, kMaxSettingsRead),
                        kSettingsFile);
    } catch (const SettingsError&) {
      // Drops whatever was applied before the error, so no half-read settings are used.
      options = StationOptions();  // a file the station would refuse: its default
    }
    log = options.logFile;
  }
  // An empty name must stay empty, as it means no log; joined to `dir` it would name the
  // directory.
  return log.empty() || log[0] == '/' ? log : dir + "/" + log;
}

std::vector<MessageInfo> listMessages(const std::string& dir) {
  std::vector<MessageInfo> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!isLegalName(name)) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link is not listed even if it leads to a regular
    // file. A file removed since readdir is skipped.
    if (::lstat((dir + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::tm tm{};
    gmtime_r(&info.st_mtime, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
    out.push_back(
        {name, static_cast<unsigned long long>(info.st_size), date, info.st_dev, info.st_ino});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const MessageInfo& a, const MessageInfo& b) { return a.name < b.name; });
  return out;
}

}  // namespace vok::web
